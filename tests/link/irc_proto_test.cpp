// The IRC link's pure functions: the strict parser, the line splitter's
// bounds, the text conversions in both directions, the lines a caller's talk
// becomes, what a channel line is heard as, and the link's clocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/link/irc_link.h"
#include "server/link/irc_proto.h"
#include "server/net/terminal/charset.h"

namespace murm::link {
namespace {

TEST(IrcParse, LinesOfTheGrammarAndLinesOutsideIt) {
    struct row {
        std::string line;
        bool ok;
        std::string prefix, command;
        std::vector<std::string> params;
    };
    const row rows[] = {
        {"PING :irc.example", true, "", "PING", {"irc.example"}},
        {":nick!u@h PRIVMSG #c :hello there", true, "nick!u@h", "PRIVMSG", {"#c", "hello there"}},
        {":srv 001 me :Welcome", true, "srv", "001", {"me", "Welcome"}},
        {":srv 353 me = #c :@op +voice plain", true, "srv", "353", {"me", "=", "#c", "@op +voice plain"}},
        {"privmsg #c :lower case command", true, "", "PRIVMSG", {"#c", "lower case command"}},
        {":a  JOIN   #c", true, "a", "JOIN", {"#c"}},                   // several blanks between words
        {":a PRIVMSG #c :", true, "a", "PRIVMSG", {"#c", ""}},          // empty trailing parameter
        {":a PRIVMSG #c ::-)", true, "a", "PRIVMSG", {"#c", ":-)"}},
        {"@time=x :a JOIN #c", true, "a", "JOIN", {"#c"}},              // tags passed over
        {"", false, "", "", {}},
        {":", false, "", "", {}},
        {": PING x", false, "", "", {}},                                // empty prefix
        {":a", false, "", "", {}},                                      // prefix without a command
        {"12 x", false, "", "", {}},                                    // two digits
        {"1234 x", false, "", "", {}},
        {"PR1VMSG x", false, "", "", {}},
        {std::string("PRIVMSG #c :a\0b", 15), false, "", "", {}},      // NUL inside
        {"PRIVMSG #c :a\rb", false, "", "", {}},
        {"X 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", true, "", "X",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
        {"X 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", false, "", "", {}},  // 16 parameters
        {"PRIVMSG #c :" + std::string(kMaxLine - 12, 'x'), true, "", "PRIVMSG", {"#c", std::string(kMaxLine - 12, 'x')}},
        {"PRIVMSG #c :" + std::string(kMaxLine - 11, 'x'), false, "", "", {}},  // 511 bytes
    };
    for (const auto& r : rows) {
        IrcMessage m;
        ASSERT_EQ(parse_line(r.line, &m), r.ok) << r.line;
        if (!r.ok) continue;
        EXPECT_EQ(m.prefix, r.prefix) << r.line;
        EXPECT_EQ(m.command, r.command) << r.line;
        EXPECT_EQ(m.params, r.params) << r.line;
    }
}

TEST(IrcParse, NamesChannelsAndCaseFolding) {
    EXPECT_EQ(nick_of("nick!user@host"), "nick");
    EXPECT_EQ(nick_of("nick@host"), "nick");
    EXPECT_EQ(nick_of("irc.server.net"), "irc.server.net");
    EXPECT_TRUE(irc_equal("#Murm[1]", "#murm{1}"));
    EXPECT_TRUE(irc_equal("Nick\\^", "nick|~"));
    EXPECT_FALSE(irc_equal("#a", "#b"));
    for (const char* ok : {"#murm-main", "&local", "#a"}) EXPECT_TRUE(valid_channel(ok)) << ok;
    for (const char* bad : {"murm", "#", "#a b", "#a,b", "#a\x07", ""}) EXPECT_FALSE(valid_channel(bad)) << bad;
    EXPECT_FALSE(valid_channel("#" + std::string(50, 'x')));
    for (const char* ok : {"murm", "Board_A", "a[1]", "x-y", "`q|"}) EXPECT_TRUE(valid_nick(ok)) << ok;
    for (const char* bad : {"", "1abc", "-a", "a b", "a!b", "a@b"}) EXPECT_FALSE(valid_nick(bad)) << bad;
    EXPECT_FALSE(valid_nick(std::string(31, 'a')));
}

TEST(IrcSplitter, LinesArriveWholeWithinTheBound) {
    LineSplitter s;
    std::vector<std::string> lines;
    s.feed("PING :a\r\nPING :b\nPI", &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"PING :a", "PING :b"}));
    EXPECT_TRUE(s.partial());  // a half line waits
    lines.clear();
    s.feed("NG :c\r", &lines);
    EXPECT_TRUE(lines.empty());
    s.feed("\n", &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"PING :c"}));
    EXPECT_FALSE(s.partial());

    // A 100 kB line, fed in pieces, is thrown away whole and counted once;
    // the line after it is intact.
    lines.clear();
    const std::string big(100 * 1024, 'x');
    for (std::size_t at = 0; at < big.size(); at += 4096) s.feed(big.substr(at, 4096), &lines);
    s.feed("\r\nPING :after\r\n", &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"PING :after"}));
    EXPECT_EQ(s.overlong(), 1u);

    // The longest line RFC 1459 allows passes, with and without its CR.
    lines.clear();
    s.feed(std::string(kMaxLine, 'y') + "\r\n" + std::string(kMaxLine, 'z') + "\n", &lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), kMaxLine);
    EXPECT_EQ(lines[1].size(), kMaxLine);
    EXPECT_EQ(s.overlong(), 1u);
    // One byte more is overlong, ended by LF alone, by CR LF, or with a CR
    // inside it at the bound.
    for (const std::string& over : {std::string(kMaxLine + 1, 'v') + "\n", std::string(kMaxLine + 1, 'v') + "\r\n",
                                    std::string(kMaxLine, 'v') + "\rv\n", std::string(kMaxLine + 2, 'w') + "\n"}) {
        lines.clear();
        const std::size_t before = s.overlong();
        s.feed(over, &lines);
        EXPECT_TRUE(lines.empty()) << over.size();
        EXPECT_EQ(s.overlong(), before + 1) << over.size();
    }

    s.feed("half", &lines);
    s.reset();  // a new connection forgets the half line
    lines.clear();
    s.feed("PING :x\n", &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"PING :x"}));
}

TEST(IrcText, FromIrcOnlyPrintableTextAndColoursReachTheScreen) {
    struct row {
        std::string in, out;
    };
    const row rows[] = {
        {"plain text", "plain text"},
        {"\x03" "04red\x03 back", "\x1b[1;31mred\x1b[0m back"},
        {"\x03" "4,12red on blue", "\x1b[1;31mred on blue"},        // background not shown
        {"\x03" "15,", "\x1b[0;37m,"},                               // a comma without a number stays
        {"\x03" "99x", "x"},                                         // beyond the 16: no colour
        {"\x02" "bold\x02 \x1funder\x1f \x1ditalic\x1d \x16rev\x0f.", "bold under italic rev\x1b[0m."},
        {"\x04" "ff8800hex", "hex"},
        {"\x1b[2J\x1b[Hclear\x07\x08", "clear"},                     // terminal sequences, BEL, BS removed
        {"\x1b[1;31mnot our colour\x1b", "not our colour"},          // colours from IRC come as IRC codes only
        {"a\x1b]0;title", "a0;title"},
        {"\x01" "ACTION x\x01", "ACTION x"},
        {"tab\there\x7f", "tabhere"},
    };
    for (const auto& r : rows) EXPECT_EQ(irc_to_chat(r.in), r.out) << r.in;
}

// Text from IRC takes the way of an 8-bit caller's typing: CP437 where a
// character has a byte there, else its ASCII form; each reader's terminal
// then gets it in its own set. Invalid UTF-8 is read as Latin-1.
TEST(IrcText, CharactersFromIrcReachEachReaderInHisSet) {
    using net::terminal::Charset;
    using net::terminal::encode_output;
    struct row {
        std::string in, chat, utf8, ascii;
    };
    const row rows[] = {
        {"caf\xc3\xa9", "caf\x82", "caf\xc3\xa9", "cafe"},
        {"caf\xe9", "caf\x82", "caf\xc3\xa9", "cafe"},                                  // Latin-1
        {"Gr\xc3\xbc\xc3\x9f \xc2\xbd", "Gr\x81\xe1 \xab", "Gr\xc3\xbc\xc3\x9f \xc2\xbd", "Gruess  1/2"},
        {"\xe2\x80\x9c" "q\xe2\x80\x9d \xe2\x82\xac" "5", "\"q\" 5", "\"q\" 5", "\"q\" 5"},  // ASCII forms; the euro has none
        {"\xe4\xb8\xad|\xc2\x85|\xef\xbb\xbf", "||", "||", "||"},                 // no form at all; C1; BOM
        {"\xc3(\xe2\x82", "A(\x83", "A(\xc3\xa2", "A(a"},                          // broken UTF-8: Latin-1 throughout
        {"\x03" "04r\xc3\xa9" "d", "\x1b[1;31mr\x82" "d", "\x1b[1;31mr\xc3\xa9" "d", "\x1b[1;31mred"},  // with a colour
    };
    for (const auto& r : rows) {
        const std::string chat = irc_to_chat(r.in);
        EXPECT_EQ(chat, r.chat) << r.in;
        EXPECT_EQ(encode_output(chat, Charset::utf8), r.utf8) << r.in;
        EXPECT_EQ(encode_output(chat, Charset::cp437), chat) << r.in;
        EXPECT_EQ(encode_output(chat, Charset::ascii), r.ascii) << r.in;
    }
}

TEST(IrcText, ToIrcColoursBecomeCodesAndOtherEscapesGo) {
    struct row {
        std::string in, out;
    };
    const row rows[] = {
        {"plain", "plain"},
        {"\x1b[1;31mred\x1b[0m", "\x03" "04red\x0f"},
        {"\x1b[0;34mblue", "\x03" "02blue"},
        {"\x1b[mreset", "\x0freset"},
        {"\x1b[1mbold only", "bold only"},
        {"\x1b[2Jgone\x1b[5;5H", "gone"},
        {"bell\x07", "bell"},
        {"\x1b[31", ""},                                             // an unfinished sequence ends the text
        {"caf\x82 \xa4 \xc4\xc4", "caf\xc3\xa9 \xc3\xb1 \xe2\x94\x80\xe2\x94\x80"},  // CP437 goes as UTF-8
    };
    for (const auto& r : rows) EXPECT_EQ(chat_to_irc(r.in), r.out) << r.in;
}

TEST(IrcSay, TalkAndActionsBecomeBoundedPrivmsgLines) {
    EXPECT_EQ(say_lines("#c", "Sue", "hello", false), (std::vector<std::string>{"PRIVMSG #c :<Sue> hello"}));
    // An action names its actor in front, once, so that a board credits it to him.
    EXPECT_EQ(say_lines("#c", "Sue", "Sue waves", true),
              (std::vector<std::string>{"PRIVMSG #c :\x01" "ACTION <Sue> waves\x01"}));
    EXPECT_EQ(say_lines("#c", "Sue", "Everyone hugs Sue", true),
              (std::vector<std::string>{"PRIVMSG #c :\x01" "ACTION <Sue> Everyone hugs Sue\x01"}));
    // Line breaks of carets start new lines; empty pieces send nothing.
    EXPECT_EQ(say_lines("#c", "Sue", "one\r two\r\r ", false),
              (std::vector<std::string>{"PRIVMSG #c :<Sue> one", "PRIVMSG #c :<Sue>  two"}));
    EXPECT_TRUE(say_lines("#c", "Sue", "   ", false).empty());
    // A long text is split at blanks, every line within the payload bound,
    // and no more lines than asked for.
    std::string words;
    for (int i = 0; i < 400; ++i) words += "word" + std::to_string(i) + " ";
    const auto lines = say_lines("#c", "Sue", words, false, 3);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) {
        EXPECT_LE(l.size(), std::string("PRIVMSG #c :").size() + kMaxPayload);
        EXPECT_NE(l.back(), ' ');
        EXPECT_EQ(l.find("<Sue> "), std::string("PRIVMSG #c :").size());
    }
    // A word longer than a line is cut hard; nothing is lost between the pieces.
    const std::string longword(1000, 'q');
    const auto cut = say_lines("#c", "Sue", longword, false, 4);
    std::size_t total = 0;
    for (const auto& l : cut) total += l.size() - std::string("PRIVMSG #c :<Sue> ").size();
    EXPECT_EQ(total, longword.size());
    // Nor is a character cut in two: every line is whole UTF-8.
    const auto accents = say_lines("#c", "Sue", std::string(500, '\x82'), false, 4);
    ASSERT_EQ(accents.size(), 3u);
    std::size_t chars = 0;
    for (const auto& l : accents) {
        const std::string body = l.substr(std::string("PRIVMSG #c :<Sue> ").size());
        ASSERT_EQ(body.size() % 2, 0u) << l;
        for (std::size_t i = 0; i < body.size(); i += 2) EXPECT_EQ(body.substr(i, 2), "\xc3\xa9");
        chars += body.size() / 2;
    }
    EXPECT_EQ(chars, 500u);
}

TEST(IrcHear, ChannelLinesByTheirSpeaker) {
    struct row {
        std::string nick;
        bool board;
        std::string text;
        bool ok, action;
        std::string name, shown;
    };
    const row rows[] = {
        {"bob", false, "hi all", true, false, "bob@net", "hi all"},
        {"bob", false, "\x01" "ACTION waves\x01", true, true, "bob@net", "waves"},
        {"bob", false, "\x01" "ACTION waves", true, true, "bob@net", "waves"},          // unclosed CTCP
        {"bob", false, "\x01" "VERSION\x01", false, false, "", ""},                     // not chat
        {"boardA", true, "<Sue> hello", true, false, "Sue@boardA", "hello"},             // a board's caller
        {"boardA", true, "<The Wanderer> hi", true, false, "The Wanderer@boardA", "hi"},
        {"boardA", true, "\x01" "ACTION <annA> waves\x01", true, true, "annA@boardA", "waves"},
        {"boardA", true, "plain", true, false, "boardA@net", "plain"},                  // the board itself
        // Anyone the sysop did not name is an IRC user, whatever nick he took.
        {"boardA", false, "<OpA> Board A moved", true, false, "boardA@net", "<OpA> Board A moved"},
        {"boardA", false, "\x01" "ACTION <annA> waves\x01", true, true, "boardA@net", "<annA> waves"},
        {"eve", true, "<Sysop@boardA> give me op", true, false, "eve@net", "<Sysop@boardA> give me op"},
        {"eve", true, "<\x1b[1mX> y", true, false, "eve@net", "<X> y"},                // no codes in a name
        {"eve", true, "<> y", true, false, "eve@net", "<> y"},
        {"eve", true, "<" + std::string(40, 'n') + "> y", true, false, "eve@net", "<" + std::string(40, 'n') + "> y"},
        {"bob", false, "   ", false, false, "", ""},
        {"bob", false, "\x02\x03", false, false, "", ""},
        // A nick outside the grammar keeps only its printable bytes.
        {"\x1b[2J\x07" "evil\x08", false, "hi", true, false, "[2Jevil@net", "hi"},
        {"\x01\x7f", false, "hi", false, false, "", ""},
        {"bo\x04t", true, "<Alice> hi", true, false, "Alice@bot", "hi"},
    };
    for (const auto& r : rows) {
        const Heard h = hear(r.nick, r.board, "net", r.text);
        ASSERT_EQ(h.ok, r.ok) << r.nick << " " << r.text;
        if (!r.ok) continue;
        EXPECT_EQ(h.action, r.action) << r.nick << " " << r.text;
        EXPECT_EQ(h.name, r.name) << r.nick << " " << r.text;
        EXPECT_EQ(h.text, r.shown) << r.nick << " " << r.text;
    }
}

TEST(IrcHear, OnlyTheNamedBoardsSpeakForTheirCallers) {
    const std::vector<std::string> boards = {"boardA!*murm@a.example.net", "BoardB", "c?!~*@10.0.0.*"};
    struct row {
        const char* prefix;
        bool board;
    };
    const row rows[] = {
        {"boardA!~murm@a.example.net", true},
        {"BOARDA!murm@A.Example.NET", true},      // case folded
        {"boardA!murm@evil.example", false},      // the nick, from elsewhere
        {"boardA!evil@a.example.net", false},
        {"boardA", false},                        // no user@host to check
        {"boarda1!murm@a.example.net", false},
        {"boardb!x@anywhere", true},              // a nick alone trusts the nick
        {"boardb", true},
        {"c7!~m@10.0.0.9", true},
        {"c77!~m@10.0.0.9", false},
        {"c7!m@10.0.0.9", false},
    };
    for (const auto& r : rows) EXPECT_EQ(is_board(boards, r.prefix), r.board) << r.prefix;
    EXPECT_FALSE(is_board({}, "boardA!~murm@a.example.net"));
    for (const char* ok : {"boardA", "boardA!*@a.example.net", "*!*murm@10.0.0.5", "b?!u@h"})
        EXPECT_TRUE(valid_board(ok)) << ok;
    for (const char* bad : {"", "boardA!", "!u@h", "a!@h", "a!u@", "a!u", "a@h", "a!u@h@i", "a b!u@h",
                            "a!u@h,b", "1abc", "a!u!v@h"})
        EXPECT_FALSE(valid_board(bad)) << bad;
}

TEST(IrcClocks, BackoffNicksAndPacing) {
    EXPECT_EQ(backoff_ms(0, 60000), 1000);
    EXPECT_EQ(backoff_ms(1, 60000), 2000);
    EXPECT_EQ(backoff_ms(5, 60000), 32000);
    EXPECT_EQ(backoff_ms(6, 60000), 60000);
    EXPECT_EQ(backoff_ms(1000, 60000), 60000);

    EXPECT_EQ(nick_for("murm", 0), "murm");
    EXPECT_EQ(nick_for("murm", 3), "murm3");
    EXPECT_EQ(nick_for(std::string(30, 'n'), 2), std::string(29, 'n') + "2");

    TokenBucket b(2, 3);  // two a second, three at once
    int taken = 0;
    for (int i = 0; i < 10; ++i) taken += b.take(1000);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(b.wait_ms(1000), 500);
    EXPECT_FALSE(b.take(1400));
    EXPECT_TRUE(b.take(1500));
    EXPECT_FALSE(b.take(1500));
    taken = 0;
    for (int i = 0; i < 10; ++i) taken += b.take(100000);  // a long pause refills only up to the burst
    EXPECT_EQ(taken, 3);
}

TEST(IrcLost, TheNoticeOfLostLinesCarriesItsCountAndNothingElseReadsAsOne) {
    EXPECT_EQ(lost_notice(1), "1 line from this board was not sent: its link was busy");
    EXPECT_EQ(lost_notice(64), "64 lines from this board were not sent: its link was busy");
    for (uint64_t n : {1ull, 2ull, 64ull, 999999999999ull}) EXPECT_EQ(parse_lost_notice(lost_notice(n)), n) << n;
    const char* others[] = {
        "",
        "lines from this board were not sent: its link was busy",
        "0 lines from this board were not sent: its link was busy",
        "064 lines from this board were not sent: its link was busy",
        "1 lines from this board were not sent: its link was busy",
        "2 line from this board was not sent: its link was busy",
        "1000000000000 lines from this board were not sent: its link was busy",  // more than a link counts
        "-3 lines from this board were not sent: its link was busy",
        "64 lines from this board were not sent: its link was busy!",
        " 64 lines from this board were not sent: its link was busy",
        "64 lines from this board were not sent",
    };
    for (const char* t : others) EXPECT_EQ(parse_lost_notice(t), 0u) << t;
}

TEST(LinkSetting, ChatChannelAndIrcChannel) {
    LinkSpec s;
    std::string why;
    ASSERT_TRUE(parse_link_setting("Main #murm-main", &s, &why)) << why;
    EXPECT_EQ(s.chat_channel, "Main");
    EXPECT_EQ(s.irc_channel, "#murm-main");
    ASSERT_TRUE(parse_link_setting("  Back Room   &back ", &s, &why)) << why;
    EXPECT_EQ(s.chat_channel, "Back Room");
    EXPECT_EQ(s.irc_channel, "&back");
    EXPECT_TRUE(s.key.empty());
    // The IRC channel's key follows it.
    ASSERT_TRUE(parse_link_setting("Back Room #murm s3cr#t", &s, &why)) << why;
    EXPECT_EQ(s.chat_channel, "Back Room");
    EXPECT_EQ(s.irc_channel, "#murm");
    EXPECT_EQ(s.key, "s3cr#t");
    for (const char* bad : {"Main", "Main murm", "#murm", "", "Main #a,b", "#murm key", "Main #murm a,b",
                            "Main #murm :key", "Main #murm 123456789012345678901234"}) {
        EXPECT_FALSE(parse_link_setting(bad, &s, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
    // A refused key is not repeated in the message.
    EXPECT_FALSE(parse_link_setting("Main #murm top,secret", &s, &why));
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
}

}  // namespace
}  // namespace murm::link
