// The translation filter: which talk it translates, whole-word patterns and
// resuming after a replacement, table order, the even draw between two
// texts, the loader's reading rules and reload, table lines without a usable
// replacement, and the guards against a self-feeding line and overflow.
#include <algorithm>
#include <filesystem>

#include "tests/filters/filters_fixture.h"

namespace murm::test {
namespace {

constexpr const char* YOU_TO_YA = " you | ya |\n";

class XltTest : public FilterTest {
protected:
    // A table, then a talker and two listeners meeting in a channel of this name.
    void meet(const std::string& table, const char* channel_name = "ebonix") {
        start_with_table(table);
        talker = enter("Tia");
        lou = enter("Lou");
        max = enter("Max");
        meet_in(channel_name, {talker, lou, max});
    }
    // What Lou hears when the talker says text.
    std::string translated(const std::string& text) {
        say(talker, text);
        return heard(lou);
    }

    int talker = -1;
    int lou = -1;
    int max = -1;
};

TEST_F(XltTest, TalkInTheEbonixChannelIsLowerCasedAndTranslatedWordByWord) {
    meet(YOU_TO_YA);
    struct row {
        const char* said;
        const char* heard;  // the trailing blank of the padding stays
    };
    const row rows[] = {
        {"Are YOU there", "are ya there "},
        {"you you", "ya ya "},  // the blank ending one replacement begins the next match
        {"you you you", "ya ya ya "},
        {"youth is you", "youth is ya "},  // a pattern framed by blanks matches whole words only
        {"nothing here", "nothing here "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.said);
        EXPECT_EQ(translated(r.said), r.heard);
        EXPECT_EQ(heard(max), r.heard);  // every recipient of one delivery reads the same
    }
}

TEST_F(XltTest, OnlyAChannelNamedEbonixInAnyCaseTranslates) {
    struct row {
        const char* channel;
        const char* heard;
    };
    const row rows[] = {
        {"ebonix", "are ya there "},
        {"EBONIX", "are ya there "},
        {"EbOnIx", "are ya there "},
        {"ebonics", "Are YOU there"},
        {"Lobby", "Are YOU there"},
    };
    meet(YOU_TO_YA);
    for (const row& r : rows) {
        SCOPED_TRACE(r.channel);
        meet_in(r.channel, {talker, lou, max});
        EXPECT_EQ(translated("Are YOU there"), r.heard);
    }
}

TEST_F(XltTest, AddressedTalkIsTranslatedForTheChannelAndForTheAddressee) {
    meet(YOU_TO_YA);
    say(talker, ">lou are YOU there");
    EXPECT_EQ(arg(lou, MSG_ADDRESSED, 5), "are ya there ");
    EXPECT_EQ(arg(max, MSG_ADDRESSED, 5), "are ya there ");
    say(talker, ">all you ok");
    EXPECT_EQ(arg(lou, MSG_ADDRESSED, 5), "ya ok ");
}

TEST_F(XltTest, PrivateMessagesAndPrivateRoomsAreNeverTranslated) {
    meet(YOU_TO_YA);
    say(talker, "/lou are YOU there");
    EXPECT_EQ(arg(lou, MSG_PRIVATE, 4), "are YOU there");

    // Tia and Lou in line mode in Tia's private room.
    area(talker)->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + talker);
    placed(talker);
    area(lou)->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + talker);
    placed(lou);
    area(talker)->line_partner = static_cast<int16_t>(lou);
    area(lou)->line_partner = static_cast<int16_t>(talker);
    say(talker, "are YOU there");
    EXPECT_EQ(arg(lou, MSG_ROOM_TALK, 1), "are YOU there");
}

TEST_F(XltTest, LaterTableLinesWorkOnWhatEarlierOnesPutIn) {
    meet(" cat | dog |\n dog | fox |\n");
    EXPECT_EQ(translated("my cat"), "my fox ");
    EXPECT_EQ(translated("my dog"), "my fox ");
}

TEST_F(XltTest, AnAlternativeIsChosenAboutAsOftenAsTheReplacement) {
    meet(" hi | yo | sup |\n");
    int yo = 0;
    int sup = 0;
    std::string line;
    for (int i = 0; i < 60; ++i) line += "hi ";
    for (int round = 0; round < 4; ++round) {
        const std::string got = translated(line);
        for (std::size_t p = got.find("yo"); p != std::string::npos; p = got.find("yo", p + 1)) ++yo;
        for (std::size_t p = got.find("sup"); p != std::string::npos; p = got.find("sup", p + 1)) ++sup;
        EXPECT_EQ(got.find("hi"), std::string::npos) << got;  // every occurrence replaced
    }
    EXPECT_EQ(yo + sup, 240);
    // A fair draw lands within five standard deviations (about 7.7) of 120.
    EXPECT_GT(yo, 80);
    EXPECT_GT(sup, 80);
}

TEST_F(XltTest, TableLinesWithoutAUsablePatternOrReplacementDoNothing) {
    meet(
        "abc\n"                        // no "|": a pattern and no replacement
        "|xyz|\n"                      // no pattern
        " def ||\n"                    // an empty replacement
        " ghi |\n"                     // the replacement would be the bare line end
        " jkl | m\n"                   // an unclosed replacement keeps its line end
        " abcdefghijklmnopqrstuv | w |\n"  // fields longer than the usual widths are used whole
        " nop | q |\n");               // an alternative that is the bare line end counts as empty
    struct row {
        const char* said;
        const char* heard;
    };
    const row rows[] = {
        {"abc", "abc "},
        {"xyz", "xyz "},
        {"def", "def "},
        {"ghi", "ghi "},
        {"jkl x", "m\nx "},
        {"abcdefghijklmnopqrstuv", "w "},
        {"nop nop nop", "q q q "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.said);
        EXPECT_EQ(translated(r.said), r.heard);
    }
}

// A one-character pattern whose replacement ends in that character would
// match again where the search resumes; such a match inside the text just
// put in is passed over, so the line ends instead of growing for ever.
TEST_F(XltTest, AReplacementThatContainsItsPatternIsNotAppliedToItself) {
    meet("a|ba|\no|o|\n");
    EXPECT_EQ(translated("a o a"), "ba o ba ");
    EXPECT_EQ(translated("aa"), "baba ");
}

// The translated line has room for 1999 characters; replacements that would
// pass that are left out, the rest of the line stays as it was said.
TEST_F(XltTest, ALineThatWouldOutgrowTheWorkAreaKeepsItsUntranslatedRest) {
    const std::string big(25, 'z');
    meet(" a | " + big + " |\n");
    const int words = 127;
    std::string said = "a";
    for (int i = 1; i < words; ++i) said += " a";
    ASSERT_EQ(said.size(), 253u);
    const int growth = static_cast<int>(big.size()) - 1;  // " a " becomes " zzz… "
    const int fitting = std::min(words, (1999 - static_cast<int>(said.size() + 2)) / growth);
    std::string want;
    for (int i = 0; i < fitting; ++i) want += big + " ";
    for (int i = fitting; i < words; ++i) want += "a ";
    const std::string got = translated(said);
    EXPECT_EQ(got, want);
    EXPECT_LE(got.size(), 1998u);
}

TEST_F(XltTest, TheLoaderKeepsReadsOfFourCharactersOrMoreCutTo69) {
    struct row {
        const char* what;
        std::string file;
        std::vector<std::string> entries;
    };
    const std::string long_line = std::string(150, 'p') + "\n";
    std::string many;
    for (int i = 0; i < 305; ++i) many += "p" + std::to_string(1000 + i) + "|q|\n";
    const row rows[] = {
        {"three characters with the line end are skipped, four kept", "ab\nabc\n", {"abc\n"}},
        {"empty lines and one character", "\n\nx\n y|z|\n", {" y|z|\n"}},
        {"CR LF line ends read as LF", "ab\r\nabcd\r\n", {"abcd\n"}},
        {"no line end at the end of the file", "abc|d|", {"abc|d|"}},
        {"a long line arrives as two reads, each cut", long_line,
         {std::string(69, 'p'), std::string(23, 'p') + "\n"}},
        {"only short lines", "a\nbc\n\n", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start_with_table(r.file);
        for (std::size_t i = 0; i < r.entries.size(); ++i)
            EXPECT_EQ(xlt_entry(static_cast<int>(i)), r.entries[i]);
        EXPECT_STREQ(xlt_entry(static_cast<int>(r.entries.size())), "");
    }

    start_with_table(many);
    EXPECT_STREQ(xlt_entry(0), "p1000|q|\n");
    EXPECT_STREQ(xlt_entry(299), "p1299|q|\n");  // the rest of the file is not read

    std::filesystem::remove(d.data_dir() + "/" + XLT_NAME);
    d.restart();
    EXPECT_STREQ(xlt_entry(0), "");  // no file: an empty table
}

// The table is the sysop's text, but what it puts in reaches every screen of
// the channel: a terminal command in it (a screen clear, a title, a bell) is
// left out when the table is loaded, and the audit trail says which entry.
TEST_F(XltTest, ControlCharactersInTheTableAreLeftOutAtLoading) {
    meet(" hi |\x1b[2J\a\b ho |\x1b]0;owned\x07 hey |\n"
         " you | ya\x7f\x9b" "31m |\n");
    EXPECT_STREQ(xlt_entry(0), " hi |[2J ho |]0;owned hey |\n");
    EXPECT_STREQ(xlt_entry(1), " you | ya31m |\n");
    int audited = 0;
    for (const auto& [caption, detail] : d.audit())
        if (caption == "Murmelan: Translation table" && detail.find("control characters left out") != std::string::npos)
            ++audited;
    EXPECT_EQ(audited, 2);
    const std::string got = translated("hi you");
    EXPECT_EQ(got.find_first_of("\x1b\a\b\x7f\x9b"), std::string::npos) << got;
    EXPECT_NE(got.find(" ya31m "), std::string::npos) << got;
}

TEST_F(XltTest, AReloadReplacesTheWholeTableAndAMissingFileKeepsIt) {
    meet(" one | 1 |\n two | 2 |\n three | 3 |\n");
    EXPECT_EQ(translated("one two three"), "1 2 3 ");

    // Reloading, as "/xltfile" does, within the sysop's line.
    auto reload_for = [&](int line) {
        d.clear(line);
        curusr(line);
        reload_xlt();
        outprf(line);
        d.settle();
        return d.text(line);
    };
    write_table(" two | II |\n");
    EXPECT_NE(reload_for(talker).find("Loaded MURMELAN.XLT"), std::string::npos);
    EXPECT_STREQ(xlt_entry(1), "");  // nothing of the longer file stays
    EXPECT_EQ(translated("one two three"), "one II three ");

    std::filesystem::remove(d.data_dir() + "/" + XLT_NAME);
    EXPECT_EQ(reload_for(talker).find("Loaded"), std::string::npos);  // nothing shown
    EXPECT_EQ(translated("one two three"), "one II three ");
}

}  // namespace
}  // namespace murm::test
