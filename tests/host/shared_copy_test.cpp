// The shared text sent to many lines is made into bytes once per kind of
// recipient; each recipient must still get exactly the bytes (and trace) he
// got when the text was gathered for him alone: with and without ANSI, and
// whatever his colour stripping or line break was in the middle of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "server/driver/driver.h"

namespace {

using murm::test::Caller;
using murm::test::Driver;

// A recipient: ANSI or not, and what he was sent last (his state when the
// shared text reaches him).
struct Recipient {
    const char* name;
    bool ansi;
    const char* before;
};

const Recipient kRecipients[] = {
    {"Ansi", true, ""},
    {"Plain", false, ""},
    {"PlainInEsc", false, "x\x1b"},         // an ESC waiting for its next byte
    {"PlainInCsi", false, "x\x1b[1;3"},     // in the middle of a colour sequence
    {"AnsiAfterCr", true, "x\r"},           // a CR whose LF may follow
    {"PlainAfterCr", false, "x\r"},
    {"AnsiAgain", true, ""},                // the same as the first two: shares their bytes
    {"PlainAgain", false, ""},
};

// The shared text as its pieces.
struct Case {
    const char* what;
    std::vector<std::string> pieces;
};

const Case kCases[] = {
    {"colours and line breaks", {"\x1b[1;32mHello\x1b[0m there\n", "\x1b[0;37mprompt> "}},
    {"CR LF, bare CR and LF", {"one\r\ntwo\rthree\nfour\r", "\nfive"}},
    {"telnet's IAC byte", {"caf\xff au lait\r\n", "\xff\xff"}},
    {"a sequence split over pieces", {"a\x1b", "[31mred", "\x1b[", "0m plain"}},
    {"a lone ESC and a bad sequence", {"\x1bx \x1b[1\x01z\n"}},
    {"a line break first", {"\nafter\n"}},
    {"8-bit characters", {"caf\x82 cr\x8ame\r\n", "na\xa4ve"}},
};

// What the host's mark says: 7-bit, and every CR followed by LF.
bool plain(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    }
    return true;
}

class SharedCopyTest : public ::testing::Test {
protected:
    SharedCopyTest() : d(8, false) {
        for (const Recipient& r : kRecipients) {
            Caller c{r.name};
            c.ansi = r.ansi;
            lines.push_back(d.logon(c));
        }
    }

    // Every recipient back to his state: a line break first ends whatever
    // the last case left.
    void prepare() {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            chious(lines[i], (std::string("\n") + kRecipients[i].before).c_str());
        }
        d.settle();
        d.clear_all();
    }

    static void gather(const Case& c) {
        clrmlt();
        for (const auto& p : c.pieces) pmlt(p.c_str());
    }

    Driver d;
    std::vector<int> lines;
};

TEST_F(SharedCopyTest, EveryRecipientGetsTheBytesHeGotWhenItWasMadeForHimAlone) {
    for (const Case& c : kCases) {
        // Gathered once, sent to all.
        prepare();
        gather(c);
        for (int line : lines) outmlt(line);
        clrmlt();
        d.settle();
        std::vector<std::string> shared_bytes, shared_text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            shared_bytes.push_back(d.output(lines[i]));
            shared_text.push_back(d.text(lines[i]));
            // The mark made once for a piece's recipients, which lets the
            // front end skip its character set and telnet passes, holds for
            // each of them (nothing else came between: it is exact here).
            EXPECT_EQ(d.output_plain(lines[i]), plain(shared_bytes.back())) << c.what << ", " << kRecipients[i].name;
        }
        // Gathered anew for each recipient alone.
        prepare();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            gather(c);
            outmlt(lines[i]);
            clrmlt();
            d.settle();
            ASSERT_FALSE(d.output(lines[i]).empty()) << c.what;
            EXPECT_EQ(shared_bytes[i], d.output(lines[i])) << c.what << ", " << kRecipients[i].name;
            EXPECT_EQ(shared_text[i], d.text(lines[i])) << c.what << ", " << kRecipients[i].name;
        }
        // Recipients in the same state share their bytes; a different state
        // gives different ones where the text depends on it.
        EXPECT_EQ(shared_bytes[0], shared_bytes[6]) << c.what;
        EXPECT_EQ(shared_bytes[1], shared_bytes[7]) << c.what;
    }
}

// The states of the table give different bytes for the same text, so that
// bytes wrongly reused from one to another would be seen above.
TEST_F(SharedCopyTest, TheRecipientsStatesGiveDifferentBytes) {
    prepare();
    gather(kCases[0]);
    for (int line : lines) outmlt(line);
    clrmlt();
    d.settle();
    EXPECT_EQ(d.output(lines[0]), "\x1b[1;32mHello\x1b[0m there\r\n\x1b[0;37mprompt> ");
    EXPECT_EQ(d.output(lines[1]), "Hello there\r\nprompt> ");
    EXPECT_NE(d.output(lines[2]), d.output(lines[1]));
    EXPECT_NE(d.output(lines[3]), d.output(lines[1]));
    prepare();
    gather(kCases[1]);
    for (int line : lines) outmlt(line);
    clrmlt();
    d.settle();
    EXPECT_EQ(d.output(lines[0]), "one\r\ntwo\r\nthree\r\nfour\r\nfive");
    prepare();
    gather(kCases[5]);
    for (int line : lines) outmlt(line);
    clrmlt();
    d.settle();
    EXPECT_EQ(d.output(lines[0]), "\r\nafter\r\n");
    EXPECT_EQ(d.output(lines[4]), "after\r\n");  // the LF of his CR
    EXPECT_EQ(d.output(lines[5]), "after\r\n");
}

}  // namespace
