// Today's terminals over telnet, with the real byte streams they send: each
// caller's character set found from his terminal (CHARSET, TTYPE) or chosen
// at the host menu and kept; typing in UTF-8, CP437 and ASCII reaching the
// others in their own sets; CP437 box art in a message text; terminal keys
// in the middle of a line; the half-typed line redrawn after other output;
// a full input line refused with a bell.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

// Box corners and lines in CP437, and the same in UTF-8 and in ASCII.
const std::string kBoxCp437 = "\xda\xc4\xc4\xbf";
const std::string kBoxUtf8 = "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90";
const std::string kBoxAscii = "+--+";
const char* const kDropNotice = "(Some characters you typed cannot be sent and were left out.)";

// True when every byte of s is 7-bit.
bool seven_bit(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// True when s is well-formed UTF-8.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xc0) != 0x80) return false;
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

// Four sysops (abe without ANSI) on a host whose chat welcome starts with a CP437 box line
// (a sysop's own message file in the data directory).
class Terminals : public SysopsOnHost {
protected:
    Terminals() : SysopsOnHost({"uma", "xena", "cyd", "abe"}) {}

    void SetUp() override {
        host_.configure();
        for (const std::string& who : userids_) {
            std::string why;
            // Abe's old terminal shows no colour either.
            const std::string password = host_.add_account(who, {"SYSOP"}, &why, who != "abe");
            ASSERT_FALSE(password.empty()) << why;
            passwords_.push_back(password);
        }
        std::ifstream in(MURM_SOURCE_DIR "/config/MURMELAN.MCV", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string mcv = all.str();
        const std::string welcome = "\\n%{SYSHDR}Welcome to chat,";
        const auto at = mcv.find(welcome);
        ASSERT_NE(at, std::string::npos);
        mcv.insert(at + 2, kBoxCp437 + "\\n");
        std::ofstream(host_.dir() + "/MURMELAN.MCV", std::ios::binary) << mcv;
        ASSERT_TRUE(host_.start()) << "the server did not start";
    }

    // Each caller with his terminal: uma's accepts UTF-8, xena's says it is
    // an xterm, cyd's a BBS terminal, abe's says nothing.
    void connect_all() {
        for (int i = 0; i < 4; ++i) c_.push_back(std::make_unique<Client>(host_.port()));
        c_[0]->accept_charset("UTF-8");
        c_[1]->set_terminal_type("XTERM-256COLOR");
        c_[2]->set_terminal_type("ANSI");
        for (std::size_t i = 0; i < 4; ++i) {
            enter_chat(*c_[i], i);
            if (HasFatalFailure()) return;
        }
        for (auto& c : c_) {
            c->drain(Millis(300));
            c->mark();
        }
    }

    std::vector<std::unique_ptr<Client>> c_;
};

TEST_F(Terminals, EachCallerReadsTheBoxLineAndTheOthersTypingInHisOwnSet) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    // The box line of the welcome text, in each caller's set.
    const std::string box[] = {kBoxUtf8, kBoxUtf8, kBoxCp437, kBoxAscii};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(c_[i]->text().find(box[i] + "\r\n"), std::string::npos)
            << userids_[i] << ": " << testing::PrintToString(c_[i]->text().substr(0, 2000));

    struct Case {
        std::size_t sender;
        std::string typed;     // bytes as his terminal sends them
        std::string heard;     // what the others read (the chat is 7-bit)
        bool told;             // the sender is told that characters were left out
    };
    const Case cases[] = {
        {0, "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x80\x94 caf\xc3\xa9", "Gruesse aus Koeln - cafe", false},
        {1, "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x98single\xe2\x80\x99 wait\xe2\x80\xa6", "\"quoted\" 'single' wait...", false},
        {0, "tea \xe2\x98\x95 or \xf0\x9f\x8d\xba?", "tea  or ?", true},
        {1, "\xe4\xb8\xad" "chinese", "chinese", true},
        {2, "\x81" "ber \x84rger, na\x8bve", "ueber aerger, naive", false},
        {2, "box \xc4\xcd line", "box -- line", false},
        {3, "plain ascii", "plain ascii", false},
        {3, "caf\xc3\xa9 sent as UTF-8", "cafe sent as UTF-8", false},
        // 0xFF goes on the telnet wire as IAC IAC.
        {0, "broken \xe2\x80" "x \xff\xff\xfe y \xc3", "broken x  y ", true},
    };
    for (const auto& c : cases) {
        for (auto& cl : c_) cl->mark();
        ASSERT_TRUE(c_[c.sender]->send(c.typed + "\r"));
        const std::string marker = "-- end " + std::to_string(&c - cases);
        ASSERT_TRUE(c_[c.sender]->send(marker + "\r"));
        for (std::size_t i = 0; i < 4; ++i) {
            if (i == c.sender) continue;
            const std::string got = c_[i]->until(marker);
            ASSERT_FALSE(got.empty()) << userids_[i] << " did not hear " << testing::PrintToString(c.typed);
            EXPECT_NE(got.find(c.heard + "\r\n"), std::string::npos)
                << userids_[c.sender] << " typed " << testing::PrintToString(c.typed) << "; "
                << userids_[i] << " read " << testing::PrintToString(got);
        }
        const std::string own = c_[c.sender]->until(marker);
        EXPECT_EQ(own.find(kDropNotice) != std::string::npos, c.told)
            << testing::PrintToString(c.typed) << ": " << testing::PrintToString(own);
        EXPECT_LE(own.find(kDropNotice), own.rfind(kDropNotice)) << "told once";
    }
    for (auto& cl : c_) cl->drain(Millis(200));
    EXPECT_TRUE(valid_utf8(c_[0]->text())) << "uma got bytes that are no UTF-8";
    EXPECT_TRUE(valid_utf8(c_[1]->text()));
    EXPECT_TRUE(seven_bit(c_[3]->text())) << "abe got 8-bit bytes";
}

TEST_F(Terminals, TheChosenSetIsKeptWithTheAccount) {
    {
        Client abe(host_.port());
        ASSERT_FALSE(abe.until("User-id: ").empty());
        abe.send("abe\r" + passwords_[3] + "\r");
        ASSERT_FALSE(abe.until("your choice: ").empty());
        abe.send("charset\r");
        EXPECT_FALSE(abe.until("Your character set is ASCII (found from your terminal).").empty());
        EXPECT_FALSE(abe.until("sign: --- ue ").empty()) << "the sample in ASCII";
        abe.send("charset klingon\r");
        EXPECT_FALSE(abe.until("There is no character set klingon").empty());
        abe.send("charset utf-8\r");
        EXPECT_FALSE(abe.until("Your character set is UTF-8 (your choice).").empty());
        EXPECT_FALSE(abe.until("sign: \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 \xc3\xbc \xc2\xa3").empty());
        abe.send("x\r");
        EXPECT_TRUE(abe.closed());
    }
    // The next call: his terminal says nothing, his choice holds.
    Client abe(host_.port());
    enter_chat(abe, 3);
    EXPECT_NE(abe.text().find(kBoxUtf8), std::string::npos) << testing::PrintToString(abe.text());
    abe.send("/q\r");
    ASSERT_FALSE(abe.until("your choice: ").empty());
    abe.send("charset auto\r");
    EXPECT_FALSE(abe.until("Your character set is ASCII (found from your terminal).").empty());
}

// Terminal keys in the middle of a line leave it as it was; Delete erases
// like Backspace; a lone ESC still throws the line away.
TEST_F(Terminals, KeysInMidLineLeaveItIntactAndALoneEscThrowsItAway) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    Client& uma = *c_[0];
    Client& xena = *c_[1];
    const struct {
        std::string typed;
        std::string heard;
    } cases[] = {
        {"hel\x1b[Dlo\x1b[C", "hello"},
        {"ho\x1b[Hme\x1b[F end", "home end"},
        {"f-\x1bOPkeys\x1b[15~\x1b[24~\x1b[[A", "f-keys"},
        {"page\x1b[5~\x1b[6~\x1b[2~ up", "page up"},
        {"mod\x1b[1;5Cified", "modified"},
        {"deletx\x1b[3~e", "delete"},
        {"\x1b[200~pasted\x1b[201~", "pasted"},
    };
    for (const auto& c : cases) {
        xena.mark();
        // Sent in pieces, the way keys arrive: a sequence split over reads too.
        for (std::size_t i = 0; i < c.typed.size(); i += 3) {
            ASSERT_TRUE(uma.send(c.typed.substr(i, 3)));
            uma.drain(Millis(20));
        }
        uma.send("\r");
        const std::string got = xena.until(c.heard + "\r\n");
        EXPECT_FALSE(got.empty()) << testing::PrintToString(c.typed) << ": "
                                  << testing::PrintToString(xena.since_mark());
        EXPECT_EQ(got.find("Line thrown away"), std::string::npos);
    }
    uma.mark();
    uma.send("junk\x1b");
    EXPECT_FALSE(uma.until("*** Line thrown away ***").empty()) << "a lone ESC is the chat's ESC";
    xena.mark();
    uma.send("fresh\r");
    const std::string got = xena.until("fresh\r\n");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.find("junk"), std::string::npos);
}

// Uma types half a line; xena talks twice. Uma's screen shows both lines,
// each time with her prompt and her half-typed text redrawn after it
// exactly as it looked, colour pick included; she finishes the line and the
// others get all of it.
TEST_F(Terminals, AHalfTypedLineIsRedrawnAfterOtherOutput) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    Client& uma = *c_[0];
    Client& xena = *c_[1];
    Client& abe = *c_[3];
    uma.send("half ");
    ASSERT_FALSE(uma.until("half ").empty());
    uma.send("\t");  // a red pick, shown at the cursor
    ASSERT_FALSE(uma.until("RED\x1b[u").empty());
    uma.send("way");
    ASSERT_FALSE(uma.until("way").empty());
    uma.drain(Millis(100));
    const std::string shown = uma.text();
    const std::string row = shown.substr(shown.rfind('\n') + 1);  // her prompt and typing as sent
    ASSERT_NE(row.find("half \x1b[s\x1b[0;31mRED\x1b[u\x1b[Kway"), std::string::npos)
        << testing::PrintToString(row);

    for (const char* said : {"first words", "second words"}) {
        uma.mark();
        xena.send(std::string(said) + "\r");
        const std::string got = uma.until(row);
        ASSERT_FALSE(got.empty()) << said << ": " << testing::PrintToString(uma.since_mark());
        // Her row cleared, the line in its place, her row again.
        EXPECT_EQ(got.rfind("\r\x1b[J", 0), 0u) << testing::PrintToString(got);
        EXPECT_NE(got.find(said), std::string::npos);
        EXPECT_EQ(got.size() - got.rfind(row), row.size()) << testing::PrintToString(got);
        EXPECT_EQ(got.find(said), got.rfind(said)) << "the line once";
        uma.drain(Millis(100));
        EXPECT_EQ(uma.since_mark().size(), 0u) << "nothing after the redraw: "
                                               << testing::PrintToString(uma.since_mark());
    }
    abe.mark();
    uma.send("!\r");
    EXPECT_FALSE(abe.until("half way!\r\n").empty()) << testing::PrintToString(abe.since_mark());
}

// Uma's screen is 30 columns wide (NAWS): her half-typed line of 40
// characters takes two rows, and other output clears it from the first of
// them. Her terminal reports 60 columns mid-line: at that width the line
// takes one row, and the clear erases no more than that.
TEST_F(Terminals, AHalfTypedLineWrappedAtTheCallersWidthIsClearedFromItsFirstRow) {
    c_.push_back(std::make_unique<Client>(host_.port(), true, 30));
    c_.push_back(std::make_unique<Client>(host_.port()));
    Client& uma = *c_[0];
    Client& xena = *c_[1];
    uma.accept_charset("UTF-8");
    for (std::size_t i = 0; i < 2; ++i) {
        enter_chat(*c_[i], i);
        if (HasFatalFailure()) return;
        c_[i]->drain(Millis(300));
    }
    std::string typing;
    for (int i = 0; i < 40; ++i) typing += static_cast<char>('0' + i % 10);
    uma.mark();
    uma.send(typing);
    ASSERT_FALSE(uma.until(typing).empty());

    struct Step {
        const char* said;
        bool wider_first;   // her terminal reports 60 columns before it
        const char* clear;
    };
    const Step steps[] = {
        {"first words", false, "\r\x1b[1A\x1b[J"},  // drawn at 30 columns: two rows
        {"second words", true, "\r\x1b[J"},          // one row at 60
        {"third words", false, "\r\x1b[J"},          // redrawn at 60: one row
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.said);
        if (st.wider_first) {
            // NAWS 60 x 24, then a character, whose echo shows the report was read.
            uma.mark();
            uma.send(std::string("\xff\xfa\x1f\x00\x3c\x00\x18\xff\xf0", 9) + "x");
            ASSERT_FALSE(uma.until("x").empty());
            typing += "x";
        }
        uma.mark();
        xena.send(std::string(st.said) + "\r");
        const std::string got = uma.until(st.said);
        ASSERT_FALSE(got.empty()) << testing::PrintToString(uma.since_mark());
        EXPECT_EQ(got.rfind(st.clear, 0), 0u) << testing::PrintToString(got);
        EXPECT_FALSE(uma.until(typing).empty()) << "redrawn: " << testing::PrintToString(uma.since_mark());
        uma.drain(Millis(100));
    }
    xena.mark();
    uma.send("\r");
    EXPECT_FALSE(xena.until(typing + "\r\n").empty()) << testing::PrintToString(xena.since_mark());
}

// A character with no ASCII form typed as its own key, alone or in the
// middle of a line, and a cut-off UTF-8 sequence ended by ESC or Ctrl-U: the
// caller is told, and from then on still receives the others' talk and the
// echo of his typing; what he types after it reaches the others. For each
// character set (cyd's CP437 sends its own bytes; abe's ASCII terminal
// sends UTF-8) and without ANSI (abe).
TEST_F(Terminals, ALeftOutCharacterNeverHoldsBackTheCallersOutput) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    Client& xena = *c_[1];
    struct Case {
        std::size_t who;
        const char* what;
        std::string before;  // typed key by key first
        std::vector<std::string> keys;  // then these, each its own write
        std::string heard;   // what the others get of the line ended after "QR"
    };
    const std::string kSmile = "\xe2\x98\xba", kGrin = "\xf0\x9f\x98\x80", kCup = "\xe2\x98\x95";
    const Case cases[] = {
        {0, "UTF-8, alone", "", {kGrin}, "QR"},
        {0, "UTF-8, mid-line", "ab", {kCup}, "abQR"},
        {0, "UTF-8, cut off, then Ctrl-U", "ab", {"\xf0\x9f", "\x15"}, "abQR"},
        {0, "UTF-8, cut off, then ESC", "ab", {"\xe2\x98", "\x1b"}, "QR"},
        {2, "CP437, alone", "", {"\xec"}, "QR"},
        {2, "CP437, mid-line", "ab", {"\x9c"}, "abQR"},
        {3, "ASCII, alone", "", {kSmile}, "QR"},
        {3, "ASCII, mid-line", "ab", {kGrin}, "abQR"},
        {3, "ASCII, cut off, then Ctrl-U", "", {"\xe2", "\x15"}, "QR"},
    };
    const Millis wait(5000);
    // Each case in a routine of its own, so that one that fails leaves the
    // others to be tried.
    const auto run = [&](const Case& c, std::size_t n) {
        Client& me = *c_[c.who];
        for (char k : c.before) {
            me.mark();
            ASSERT_TRUE(me.send(std::string(1, k)));
            ASSERT_FALSE(me.until(std::string(1, k), wait).empty()) << "echo before the key";
        }
        me.mark();
        for (const std::string& k : c.keys) {
            ASSERT_TRUE(me.send(k));
            me.drain(Millis(30));
        }
        ASSERT_FALSE(me.until(kDropNotice, wait).empty()) << testing::PrintToString(me.since_mark());
        // The others' talk reaches him.
        const std::string said = "heard " + std::to_string(n);
        ASSERT_TRUE(xena.send(said + "\r"));
        ASSERT_FALSE(me.until(said, wait).empty()) << testing::PrintToString(me.since_mark());
        // His typing is echoed key by key, and the line reaches the others.
        for (const char* k : {"Q", "R"}) {
            me.drain(Millis(30));
            me.mark();
            ASSERT_TRUE(me.send(k));
            ASSERT_FALSE(me.until(k, wait).empty()) << "echo of " << k;
        }
        xena.mark();
        ASSERT_TRUE(me.send("\r"));
        EXPECT_FALSE(xena.until(c.heard + "\r\n", wait).empty()) << testing::PrintToString(xena.since_mark());
        me.drain(Millis(100));
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].what);
        run(cases[n], n);
    }
}

// A line of nothing but a character that cannot be sent, pasted with its
// Enter, sends nothing: it is not the empty line that runs the enter
// command (/ss by default). The next line goes as typed.
TEST_F(Terminals, ALineOfOnlyLeftOutCharactersSendsNothing) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    Client& xena = *c_[1];
    const std::pair<std::size_t, std::string> cases[] = {
        {0, "\xf0\x9f\x98\x80\r"},
        {0, "\xe2\x98\x95\xe4\xb8\xad\r\n"},
        {2, "\xec\r"},
        {3, "\xe2\x98\xba\r"},
    };
    for (const auto& [who, typed] : cases) {
        SCOPED_TRACE(testing::PrintToString(typed));
        Client& me = *c_[who];
        me.mark();
        xena.mark();
        ASSERT_TRUE(me.send(typed));
        const std::string told = me.until(kDropNotice);
        ASSERT_FALSE(told.empty()) << testing::PrintToString(me.since_mark());
        ASSERT_TRUE(me.send("after\r"));
        EXPECT_FALSE(xena.until("after\r\n").empty()) << testing::PrintToString(xena.since_mark());
        me.drain(Millis(200));
        const std::string seen = told + me.since_mark();
        EXPECT_EQ(seen.find("In your channel:"), std::string::npos) << testing::PrintToString(seen);
    }
}

// At the host menu the notice of characters left out is followed by the
// menu's prompt and what he typed so far.
TEST_F(Terminals, AtTheMenuTheNoticeIsFollowedByThePromptAndTheTyping) {
    Client uma(host_.port());
    uma.accept_charset("UTF-8");
    ASSERT_FALSE(uma.until("User-id: ").empty());
    uma.send("uma\r" + passwords_[0] + "\r");
    ASSERT_FALSE(uma.until("your choice: ").empty());
    uma.drain(Millis(100));
    uma.mark();
    uma.send("ab\xe2\x98\x95");
    const std::string got = uma.until(std::string(kDropNotice) + "\r\n");
    ASSERT_FALSE(got.empty()) << testing::PrintToString(uma.since_mark());
    EXPECT_EQ(got, std::string("ab\r\x1b[J") + kDropNotice + "\r\n");
    EXPECT_FALSE(uma.until("Main Menu -- your choice: ab").empty()) << testing::PrintToString(uma.since_mark());
    uma.drain(Millis(100));
    EXPECT_EQ(uma.since_mark(), "");
}

// Without ANSI: the output, then the half-typed text again on a fresh line.
TEST_F(Terminals, WithoutAnsiTheHalfTypedTextFollowsTheOutput) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    Client& abe = *c_[3];
    Client& xena = *c_[1];
    abe.send("typing");
    ASSERT_FALSE(abe.until("typing").empty());
    abe.drain(Millis(100));
    const std::string shown = abe.text();
    const std::string row = shown.substr(shown.rfind('\n') + 1);
    abe.mark();
    xena.send("hello abe\r");
    const std::string got = abe.until("hello abe");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.rfind("\r\n", 0), 0u) << testing::PrintToString(got);
    EXPECT_FALSE(abe.until("\n" + row).empty()) << testing::PrintToString(abe.since_mark());
}

// A full input line: further characters are refused with a bell, and the
// line sent is what the caller saw.
TEST_F(Terminals, AFullLineRingsTheBellAndSendsWhatWasShown) {
    connect_all();
    ASSERT_EQ(c_.size(), 4u);
    Client& uma = *c_[0];
    Client& xena = *c_[1];
    const std::string full(255, 'x');
    uma.send(full);
    ASSERT_FALSE(uma.until(full).empty());
    uma.mark();
    uma.send("yz");
    EXPECT_FALSE(uma.until("\a\a").empty());
    uma.drain(Millis(100));
    EXPECT_EQ(uma.since_mark().find('y'), std::string::npos) << "no echo of a refused character";
    xena.mark();
    uma.send("\r");
    const std::string got = xena.until(full);
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(xena.until("\r\n").empty());
    EXPECT_EQ(xena.since_mark().find('y'), std::string::npos);
}

// A client that edits lines itself cannot be refused a character: it is
// told that its line was cut, and the others get what was kept.
TEST_F(Terminals, ALineModeClientIsToldOfALineCutShort) {
    Client raw(host_.port(), false);
    ASSERT_FALSE(raw.until("User-id: ").empty());
    raw.send("xena\r\n" + passwords_[1] + "\r\n");
    ASSERT_FALSE(raw.until("your choice: ").empty());
    raw.send("1\r\n");
    ASSERT_FALSE(raw.until("Type ? for help.").empty());
    raw.drain(Millis(200));
    raw.mark();
    raw.send(std::string(300, 'w') + "\r\n");
    EXPECT_FALSE(raw.until("(Your line was longer than 255 characters; only the first 255 were sent.)").empty())
        << testing::PrintToString(raw.since_mark());
}

}  // namespace
