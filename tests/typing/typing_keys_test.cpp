// The typing keys through the host's character input: colour picks and their
// preview, the hidden sequences in the line, Backspace over them, Ctrl-R, ESC,
// Enter, dropped bytes and the leading blank; and, over many key sequences,
// that what reaches the channel holds only well-formed colour sequences.
#include <algorithm>
#include <functional>
#include <random>
#include <regex>

#include "tests/typing/typing_fixture.h"

namespace murm::test {
namespace {

TEST_F(TypingTest, TabTwiceThenALetterPutsTheGreenSequenceBeforeTheLetter) {
    keys("\t");
    EXPECT_NE(d.output(typist).find(preview(RED, "RED")), std::string::npos);
    keys("\t");
    // Every key after a pick first erases the preview.
    const std::string out = d.output(typist);
    const std::size_t erase = out.find("\x1b[K", out.find(preview(RED, "RED")));
    ASSERT_NE(erase, std::string::npos);
    EXPECT_NE(out.find(preview(GREEN, "GREEN"), erase), std::string::npos);
    EXPECT_EQ(pending(), "");  // a pick alone puts nothing in
    keys("a");
    EXPECT_EQ(pending(), std::string(GREEN) + "a");
    EXPECT_EQ(value(area(typist)->colour_count), 1);
    EXPECT_EQ(value(area(typist)->colour_marks[0]), 7);
    EXPECT_EQ(line_flags_of(typist) & LF_COLOUR_PICK, 0u);

    EXPECT_EQ(enter_and_heard(), std::string(GREEN) + "a");
    // Enter starts the next line afresh.
    EXPECT_EQ(value(area(typist)->colour_pick), 0);
    EXPECT_EQ(value(area(typist)->colour_count), 0);
}

TEST_F(TypingTest, TabStepsForwardAndTheBackQuoteBackwardsThroughFifteenColours) {
    struct row {
        std::string presses;
        int pick;
        const char* code;
        const char* name;
    };
    const row rows[] = {
        {"\t", 1, RED, "RED"},
        {"`", 15, WHITE, "WHITE"},
        {"`\t", 1, RED, "RED"},  // TAB after WHITE wraps to RED
        {"``", 14, "\x1b[1;36m", "LT.CYAN"},
        {"\t`", 15, WHITE, "WHITE"},  // back-quote before RED wraps to WHITE
        {std::string(8, '\t'), 8, "\x1b[1;30m", "MD.GRAY"},
        {std::string(15, '\t'), 15, WHITE, "WHITE"},
        {std::string(16, '\t'), 1, RED, "RED"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name + std::string(" after ") + std::to_string(r.presses.size()) + " presses");
        fresh_line();
        keys(r.presses);
        EXPECT_EQ(value(area(typist)->colour_pick), r.pick);
        const std::string out = d.output(typist);
        EXPECT_EQ(out.rfind("\x1b[s"), out.rfind(preview(r.code, r.name)));
        keys("z");
        EXPECT_EQ(pending(), std::string(r.code) + "z");
    }
}

TEST_F(TypingTest, BackspaceTakesAHiddenSequenceOutWithTheCharacterBeforeIt) {
    struct row {
        const char* what;
        std::string presses;
        std::string left;
        int codes_left;
    };
    const std::string red = RED;
    const std::string green = GREEN;
    const row rows[] = {
        {"letter TAB letter, one Backspace", "a\tb\b", "a" + red, 1},
        {"letter TAB letter, two Backspaces", "a\tb\b\b", "", 0},
        {"sequence at the start and its letter", "\tb\b", "", 0},
        {"sequence at the start, two letters", "\tab\b\b", "", 0},
        {"two sequences, second taken with the first's letter", "\ta\tb\b\b", red, 1},
        {"two sequences, all taken", "\ta\tb\b\b\b", "", 0},
        {"plain letters only", "abc\b", "ab", 0},
        {"Backspace on an empty line", "\b", "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh_line();
        keys(r.presses);
        EXPECT_EQ(pending(), r.left);
        EXPECT_EQ(value(area(typist)->colour_count), r.codes_left);
    }
    // The line is clean again for a new colour; the pick steps on from the
    // last one (RED, then GREEN).
    fresh_line();
    keys("a\tb\b\b\tc");
    EXPECT_EQ(enter_and_heard(), green + "c");
}

TEST_F(TypingTest, ALeadingBlankArrivesAsAnUnderscoreAndIsDeliveredAsABlank) {
    keys(" a b");
    EXPECT_EQ(pending(), "_a b");  // only the first blank is marked
    EXPECT_NE(d.output(typist).find(" a b"), std::string::npos);  // the caller saw his blank
    EXPECT_EQ(enter_and_heard(), " a b");

    // After a colour sequence the line is no longer empty: the blank stays.
    fresh_line();
    keys("\t a");
    EXPECT_EQ(pending(), std::string(RED) + " a");
}

TEST_F(TypingTest, EscDropsAHalfTypedLineAndDoesNothingOnAnEmptyOne) {
    const std::string shown = std::string("\r\n") + module_var<char>("esc_text") + "\x1b[0;37m\r\n\r\n";

    keys("\x1b");
    EXPECT_EQ(d.output(typist), "");
    EXPECT_EQ(pending(), "");

    keys("\tab\x1b");
    EXPECT_EQ(pending(), "");
    EXPECT_NE(d.output(typist).find(shown), std::string::npos);
    EXPECT_EQ(value(area(typist)->colour_count), 0);
    EXPECT_EQ(value(area(typist)->colour_pick), 0);
    // The next line starts without the dropped colour.
    keys("c");
    EXPECT_EQ(enter_and_heard(), "c");

    // A pick not yet used goes with the dropped line too.
    fresh_line();
    keys("a\t\x1b" "d");
    EXPECT_EQ(pending(), "d");
}

TEST_F(TypingTest, ControlAndHighBytesNeverReachTheInput) {
    const int dropped[] = {1, 3, 10, 26, 127, 128, 200, 255};
    for (int b : dropped) {
        SCOPED_TRACE("byte " + std::to_string(b));
        fresh_line();
        keys(std::string("a") + static_cast<char>(b) + "b");
        EXPECT_EQ(pending(), "ab");
    }
}

TEST_F(TypingTest, CtrlRShowsTheHalfTypedLineAgain) {
    keys("\x12");
    EXPECT_EQ(d.output(typist), "");  // nothing typed, nothing shown
    keys("abc");
    d.clear(typist);
    keys("\x12");
    EXPECT_EQ(d.output(typist), "\r\nabc");
    EXPECT_EQ(pending(), "abc");
}

TEST_F(TypingTest, AfterTwentyOneSequencesTabShowsNoPreview) {
    for (int i = 0; i < COLOUR_MARKS; ++i) keys("\tx");
    EXPECT_EQ(value(area(typist)->colour_count), COLOUR_MARKS);
    d.clear(typist);
    keys("\t`");
    EXPECT_EQ(d.output(typist).find("\x1b[s"), std::string::npos);
    EXPECT_EQ(line_flags_of(typist) & LF_COLOUR_PICK, 0u);
    keys("y");
    const std::string heard = enter_and_heard();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), ESC), COLOUR_MARKS);
    EXPECT_EQ(heard.back(), 'y');
}

// A sequence that would not fit whole with its character is left out, so a
// full line never ends in a cut sequence.
TEST_F(TypingTest, NoSequenceGoesInWhereItWouldBeCut) {
    keys(std::string(250, 'a'));
    keys("\tb");
    EXPECT_EQ(pending(), std::string(250, 'a') + "b");
    EXPECT_EQ(value(area(typist)->colour_count), 0);
}

// Over many key sequences, what the channel receives holds no byte outside
// 32..126 except ESC, and every ESC begins ESC "[" digit ";" digits "m".
TEST_F(TypingTest, OnlyWellFormedColourSequencesReachTheChannel) {
    const std::string alphabet[] = {"\t", "`", "\b", "a", "b", " ", "\x1b", "\x12", "\x03",
                                    "\x7f", "\xc8", "\t\t", "\b\b"};
    const std::regex sequence("\x1b\\[[0-9];[0-9]+m");
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<std::size_t> pick_key(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    int delivered = 0;
    for (int round = 0; round < 150; ++round) {
        std::string script;
        for (int n = length(rng); n > 0; --n) script += alphabet[pick_key(rng)];
        script += "a";  // never an empty line
        SCOPED_TRACE("round " + std::to_string(round));
        keys(script);
        const std::string heard = enter_and_heard();
        if (heard == "<none>") continue;
        ++delivered;
        const std::string rest = std::regex_replace(heard, sequence, "");
        for (char c : rest) {
            const auto u = static_cast<unsigned char>(c);
            ASSERT_TRUE(u >= 32 && u <= 126) << "byte " << int(u) << " in \"" << heard << "\"";
        }
    }
    EXPECT_GT(delivered, 100);
}

// Every way back to the chat prompt puts the keys back; leaving chat takes
// them away, so at the host menu a TAB is only a dropped control byte.
TEST_F(TypingTest, TheKeysAreBackAfterEveryTripAwayAndGoneOutsideChat) {
    struct trip {
        const char* what;
        std::function<void()> go;
    };
    const trip trips[] = {
        {"a form", [&] {
             d.type(typist, "/set");
             ASSERT_NE(usroff(typist)->substate, SS_CHAT);
             d.chars(typist, "\x1b\x1b");
         }},
        {"a member listing that ran to its end", [&] { d.type(typist, "/sm"); }},
        {"a member listing stopped with a typed line", [&] {
             d.core().receive(typist, "/sm\r");
             d.core().set_unsent(typist, static_cast<std::size_t>(outbsz));
             d.type(typist, "stop");
             d.core().set_unsent(typist, 0);
             d.settle();
         }},
        {"a live line ended with Ctrl-X", [&] {
             d.type(typist, "/c Lou");
             d.type(listener, "/c Tess");
             ASSERT_EQ(usroff(typist)->substate, SS_LIVE_LINE);
             d.chars(typist, "\x18");
         }},
        {"leaving chat and entering again", [&] {
             d.type(typist, "x");
             ASSERT_EQ(usroff(typist)->module_no, 0);
             d.select_module(typist);
         }},
    };
    for (const trip& t : trips) {
        SCOPED_TRACE(t.what);
        t.go();
        ASSERT_EQ(usroff(typist)->substate, SS_CHAT);
        fresh_line();
        keys("\tq");
        EXPECT_EQ(pending(), std::string(RED) + "q");
        btucli(typist);
    }

    d.type(typist, "x");  // at the host menu
    ASSERT_EQ(usroff(typist)->module_no, 0);
    d.clear(typist);
    keys("\tq");
    EXPECT_EQ(pending(), "q");
    EXPECT_EQ(d.output(typist).find("\x1b[s"), std::string::npos);  // no preview
}

}  // namespace
}  // namespace murm::test
