// The line library and output to lines: echo and editing, control bytes,
// interceptors, chiinp, the length limit, pending input, output conversion
// for ANSI and plain callers, the output cap, global commands and byenow.
#include <functional>

#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

// The interceptor under test: records what it is given and asks `fn`.
struct Chi {
    static std::vector<int>& seen() {
        static std::vector<int> v;
        return v;
    }
    static std::function<int(int, int)>& fn() {
        static std::function<int(int, int)> f;
        return f;
    }
    static int routine(int line, int ch) {
        seen().push_back(ch);
        return fn() ? fn()(line, ch) : ch;
    }
    Chi() {
        seen().clear();
        fn() = nullptr;
    }
    ~Chi() { fn() = nullptr; }
};

class LineTest : public HostTest {
protected:
    LineTest() { line = enter(); }
    int line = -1;
    Chi chi;
};

TEST_F(LineTest, EchoEditingAndControlBytes) {
    struct Case {
        std::string typed;
        std::vector<std::string> lines;  // what the module received
        std::string echo;
    };
    const Case cases[] = {
        {"abc\r", {"abc"}, "abc\r\n"},
        {"ab\bc\r", {"ac"}, "ab\b \bc\r\n"},
        {"ab\x7f\r", {"a"}, "ab\b \b\r\n"},
        {"\b\bx\r", {"x"}, "x\r\n"},                   // nothing to erase: no echo
        {"a\x03" "b\x1b" "c\x07\r", {"abc"}, "abc\r\n"},  // control bytes and ESC are dropped
        {"a\xe9" "b\r", {"ab"}, "ab\r\n"},             // above eurmsk (127)
        {"one\r\ntwo\n", {"one", "two"}, "one\r\ntwo\r\n"},  // CR LF is one line end
        {"\r\r", {"", ""}, "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        mod.inputs.clear();
        d.clear(line);
        d.chars(line, c.typed);
        EXPECT_EQ(mod.inputs, c.lines) << testing::PrintToString(c.typed);
        EXPECT_EQ(d.output(line), c.echo) << testing::PrintToString(c.typed);
        EXPECT_TRUE(d.trace(line).empty());  // echo is not traced
    }
}

// With 8-bit input accepted, letters above 127 are typed like any other, but
// the C1 controls (0x9B is a one-byte CSI) reach neither the echo, nor an
// interceptor (which may relay them to another screen), nor the line.
TEST_F(LineTest, EightBitInputNeverCarriesC1Controls) {
    struct Restore {
        unsigned char saved = eurmsk;
        ~Restore() { eurmsk = saved; }
    } restore;
    eurmsk = 255;
    const std::string typed = "a\x9b" "2J\xe9\x90q\x9c\x85" "b";
    d.chars(line, typed + "\r");
    EXPECT_EQ(mod.inputs.back(), "a2J\xe9qb");
    EXPECT_EQ(d.output(line), "a2J\xe9qb\r\n");

    btuchi(line, Chi::routine);
    d.clear(line);
    d.chars(line, typed + "\r");
    d.core().receive_line(line, typed);
    d.settle();
    const std::vector<int> seen = {'a', '2', 'J', 0xe9, 'q', 'b', '\r'};
    std::vector<int> twice = seen;
    twice.insert(twice.end(), seen.begin(), seen.end());
    EXPECT_EQ(Chi::seen(), twice);
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"a2J\xe9qb", "a2J\xe9qb", "a2J\xe9qb"}));
}

TEST_F(LineTest, MaximumLineLengthCutsTheLine) {
    btumil(line, 5);
    d.type(line, "abcdefgh");
    btumil(line, 1000);  // at most 255
    d.type(line, std::string(300, 'x'));
    ASSERT_EQ(mod.inputs.size(), 2u);
    EXPECT_EQ(mod.inputs[0], "abcde");
    EXPECT_EQ(mod.inputs[1], std::string(255, 'x'));
}

TEST_F(LineTest, InterceptorSwallowsMapsAndPasses) {
    Chi::fn() = [](int, int ch) -> int {
        if (ch == 'x') return 0;    // swallowed
        if (ch == 'a') return 'b';  // replaced
        return ch;                  // ESC included: an interceptor may pass it on
    };
    btuchi(line, Chi::routine);
    d.chars(line, "xa\x1bq\r\n");
    EXPECT_EQ(Chi::seen(), (std::vector<int>{'x', 'a', 27, 'q', '\r', '\n'}));
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"b\x1bq"}));
    EXPECT_EQ(d.output(line), "bq\r\n");
    btuchi(line, nullptr);
    d.type(line, "ax");
    EXPECT_EQ(Chi::seen().size(), 6u);  // removed: sees nothing more
    EXPECT_EQ(mod.inputs.back(), "ax");
}

// A client that sends whole lines still types through the interceptor: it
// sees every character and the Enter (a live private line relays them), and
// nothing is echoed, the client having shown the line itself.
TEST_F(LineTest, WholeLinesGoThroughTheInterceptorWithoutEcho) {
    int partner = enter({"Bob"});
    Chi::fn() = [partner](int, int ch) -> int {
        chiout(partner, ch);
        return ch == 'x' ? 0 : ch;
    };
    btuchi(line, Chi::routine);
    d.core().receive_line(line, "axb\x07\x1b" "c");
    d.settle();
    EXPECT_EQ(Chi::seen(), (std::vector<int>{'a', 'x', 'b', 'c', '\r'}));  // control bytes never arrive
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(d.output(partner), "axbc\r\n");
    EXPECT_EQ(d.output(line), "");

    btuchi(line, nullptr);
    btumil(line, 3);
    d.core().receive_line(line, "defgh");
    d.settle();
    EXPECT_EQ(mod.inputs.back(), "def");
    EXPECT_EQ(d.output(line), "");
}

TEST_F(LineTest, ChiinpBypassesTheInterceptor) {
    std::vector<std::pair<int, std::string>> peeks;  // btuinp result and text, btuibw
    Chi::fn() = [&](int l, int ch) {
        EXPECT_EQ(usrnum, l);
        char buf[HOST_INPSIZ];
        switch (ch) {
        case '!':
            chiinp(l, 'Z');
            chiinp(l, 'Y');
            chiinp(l, 8);  // takes the Y back out, silently
            return 0;
        case '?': {
            int r = btuinp(l, buf);
            peeks.emplace_back(r, std::string(buf) + "/" + std::to_string(btuibw(l)));
            return 0;
        }
        case '#':
            chiinp(l, '\r');  // completes the line...
            {
                int r = btuinp(l, buf);  // ...which is now a whole line, not yet handled
                peeks.emplace_back(r, buf);
            }
            return 0;
        default:
            return ch;
        }
    };
    btuchi(line, Chi::routine);
    d.chars(line, "a!?#");
    EXPECT_EQ(Chi::seen(), (std::vector<int>{'a', '!', '?', '#'}));
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"aZ"}));
    EXPECT_EQ(peeks, (std::vector<std::pair<int, std::string>>{{-1, "aZ/2"}, {2, "aZ"}}));
    EXPECT_EQ(d.output(line), "a");  // chiinp does not echo
}

TEST_F(LineTest, PendingInputCanBeReadAndDiscarded) {
    d.chars(line, "hal");
    char buf[HOST_INPSIZ];
    EXPECT_EQ(btuibw(line), 3);
    EXPECT_EQ(btuinp(line, buf), -1);
    EXPECT_STREQ(buf, "hal");
    btucli(line);
    EXPECT_EQ(btuibw(line), 0);
    d.chars(line, "\r");
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{""}));
}

// A line number outside the lines changes nothing and is a fault the audit
// trail names, once per service and number however often it is repeated.
TEST_F(LineTest, ServicesGivenNoSuchLineAreAudited) {
    struct Call {
        const char* service;
        std::function<void(int)> call;
    };
    char buf[HOST_INPSIZ];
    const Call calls[] = {
        {"btumil", [](int l) { btumil(l, 10); }},
        {"btuxnf", [](int l) { btuxnf(l, 0, 19); }},
        {"btutsw", [](int l) { btutsw(l, 40); }},
        {"btuchi", [](int l) { btuchi(l, Chi::routine); }},
        {"btuibw", [](int l) { EXPECT_EQ(btuibw(l), 0); }},
        {"btuinp", [&](int l) { EXPECT_EQ(btuinp(l, buf), -1); }},
        {"btucli", [](int l) { btucli(l); }},
        {"btuoba", [](int l) { EXPECT_EQ(btuoba(l), 0); }},
        {"btuinj", [](int l) { btuinj(l, HOST_STATUS_CYCLE); }},
        {"chiinp", [](int l) { chiinp(l, 'q'); }},
        {"chiout", [](int l) { chiout(l, 'q'); }},
        {"chious", [](int l) { chious(l, "q"); }},
    };
    for (const Call& c : calls) {
        for (int bad : {-1, nterms, 999}) {
            const std::string detail = std::string(c.service) + "(" + std::to_string(bad) + "): no such line";
            c.call(bad);
            c.call(bad);
            int entries = 0;
            for (const auto& [caption, det] : d.audit()) entries += caption == "Host: bad line" && det == detail;
            EXPECT_EQ(entries, 1) << detail;
        }
    }
    // The real line was left as it was.
    d.type(line, "abc");
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"abc"}));
    EXPECT_TRUE(Chi::seen().empty());
}

TEST_F(HostTest, OutputLineBreaksAndColourForPlainCallers) {
    int ansi = d.logon({"Ansi"});
    murm::test::Caller plain_caller{"Plain"};
    plain_caller.ansi = false;
    int plain = d.logon(plain_caller);
    struct Case {
        std::vector<std::string> pieces;  // chious calls in turn
        std::string to_ansi, to_plain;
    };
    const Case cases[] = {
        {{"a\rb\nc\r\nd"}, "a\r\nb\r\nc\r\nd", "a\r\nb\r\nc\r\nd"},
        {{"\x1b[1;31mred\x1b[0m!"}, "\x1b[1;31mred\x1b[0m!", "red!"},
        {{"\x1b[s\x1b[Kx\x1b[u"}, "\x1b[s\x1b[Kx\x1b[u", "x"},
        {{"\x1b[1", ";31mz"}, "\x1b[1;31mz", "z"},  // a sequence split over two calls
        {{"line\r", "\nnext"}, "line\r\nnext", "line\r\nnext"},
    };
    for (const auto& c : cases) {
        d.clear(ansi);
        d.clear(plain);
        for (const auto& p : c.pieces) {
            chious(ansi, p.c_str());
            chious(plain, p.c_str());
        }
        d.settle();
        EXPECT_EQ(d.output(ansi), c.to_ansi) << testing::PrintToString(c.pieces);
        EXPECT_EQ(d.output(plain), c.to_plain) << testing::PrintToString(c.pieces);
    }
    d.clear(plain);
    chiout(plain, 'q');
    prf("x\r\ny");
    outprf(plain);
    ASSERT_EQ(d.trace(plain).size(), 2u);
    EXPECT_EQ(d.trace(plain)[0].msgno, -1);
    EXPECT_EQ(d.text(plain), "qx\ny");  // traces show "\n" line breaks
}

TEST_F(HostTest, OutputIsCappedAtOutbsz) {
    int line = d.logon({"Flood"});
    const std::string chunk(1000, 'o');
    for (int i = 0; i < 40; ++i) {
        prf("%s", chunk.c_str());
        outprf(line);
    }
    EXPECT_EQ(d.core().pending_output(line), static_cast<std::size_t>(outbsz));
    EXPECT_EQ(btuoba(line), 0);
    EXPECT_TRUE(audited("output overflow", "line " + std::to_string(line) + ": output buffer of"));
    d.core().take_output(line);
    EXPECT_EQ(btuoba(line), outbsz);
    d.core().set_unsent(line, 600);
    chious(line, "12345");
    EXPECT_EQ(btuoba(line), outbsz - 605);

    // The prf buffer itself is capped too: a runaway routine cannot grow it.
    for (int i = 0; i < 40; ++i) prf("%s", chunk.c_str());
    EXPECT_TRUE(audited("output overflow", "prf buffer full"));
    clrprf();
}

TEST_F(HostTest, GlobalCommandsComeFirstAndModulesReturnToTheMenu) {
    static std::vector<std::string> globals;
    static std::vector<int> global_lines;
    globals.clear();
    global_lines.clear();
    globalcmd([] {
        bool mine = margc > 0 && sameas(margv[0], "/g");
        rstrin();
        globals.emplace_back(input);
        global_lines.push_back(usrnum);
        return mine ? 1 : 0;
    });
    int line = enter();
    mod.on_input = [] { return sameas(input, "bye") ? 0 : 1; };
    d.type(line, "/G all");
    d.type(line, "hello");
    d.type(line, "bye");
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"hello", "bye"}));
    EXPECT_EQ(d.core().user_rec(line).module_no, 0);
    d.type(line, "at the menu");
    EXPECT_EQ(mod.inputs.size(), 2u);  // the module is not asked any more
    EXPECT_EQ(globals, (std::vector<std::string>{"/G all", "hello", "bye", "at the menu"}));
    EXPECT_EQ(global_lines, (std::vector<int>(4, line)));
    EXPECT_EQ(mod.input_lines, (std::vector<int>{line, line}));
    EXPECT_EQ(usrnum, -1);  // restored after every routine
}

TEST_F(HostTest, ByenowSendsThenDisconnects) {
    write_file("BYE.MCV", "@10\nGoodbye, %s.\\n\n");
    host_msgfile* f = opnmsg("BYE.MCV");
    ASSERT_NE(f, nullptr);
    int line = enter();
    int other = d.logon({"Other"});
    mod.on_input = [] {
        byenow(10, "Alice");
        return 1;
    };
    d.type(line, "quit");
    EXPECT_EQ(d.text(line), "Goodbye, Alice.\n");
    EXPECT_FALSE(d.connected(line));
    EXPECT_FALSE(d.core().line_active(line));
    EXPECT_EQ(mod.hangups, (std::vector<int>{line}));  // the hang-up routine ran for it
    EXPECT_EQ(d.core().account_rec(line).sex, 0);      // a free line shows no caller
    EXPECT_TRUE(d.connected(other));
    d.type(line, "more");  // a free line takes no input
    EXPECT_EQ(mod.inputs.size(), 1u);
}

}  // namespace
}  // namespace hosttest
