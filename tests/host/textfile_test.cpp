// Text files of the data directory for modules: names that could leave the
// directory are refused, a missing file is no error, and reads come line by
// line in text mode, a long line in pieces.
#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

TEST_F(HostTest, TextFileNamesWithADirectoryPartAreRefused) {
    write_file("SAFE.TXT", "x\n");
    const char* refused[] = {"", ".", "..", "../SAFE.TXT", "sub/SAFE.TXT", "sub\\SAFE.TXT",
                             "/etc/hostname", "..SAFE.TXT"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(txtopn(name), nullptr);
        EXPECT_TRUE(audited("Host: text file", std::string("\"") + name + "\""));
    }
    EXPECT_EQ(txtopn(nullptr), nullptr);

    host_textfile* f = txtopn("SAFE.TXT");
    ASSERT_NE(f, nullptr);
    txtcls(f);
    EXPECT_EQ(txtopn("MISSING.TXT"), nullptr);  // missing: no error for the host
    EXPECT_FALSE(audited("Host: text file", "MISSING.TXT"));
}

TEST_F(HostTest, TextFilesAreReadLineByLineWithCrLfAsLf) {
    struct row {
        const char* what;
        std::string content;
        int size;  // buffer size handed to txtgets
        std::vector<std::string> reads;
    };
    const row rows[] = {
        {"LF and CR LF line ends", "ab\ncd\r\nef", 16, {"ab\n", "cd\n", "ef"}},
        {"a lone CR stays", "a\rb\n", 16, {"a\rb\n"}},
        {"a long line in pieces of size-1", "abcdefg\nh\n", 4, {"abc", "def", "g\n", "h\n"}},
        {"CR LF split by the buffer end", "abc\r\nd\n", 4, {"abc", "\n", "d\n"}},
        {"empty lines", "\n\n", 16, {"\n", "\n"}},
        {"an empty file", "", 16, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_file("T.TXT", r.content);
        host_textfile* f = txtopn("T.TXT");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> got;
        char buf[16];
        for (int guard = 0; guard < 20 && txtgets(f, buf, r.size) == 1; ++guard) got.emplace_back(buf);
        EXPECT_EQ(got, r.reads);
        EXPECT_STREQ(buf, "");  // the read at the end leaves an empty text
        txtcls(f);
    }
    char one[1] = {'x'};
    EXPECT_EQ(txtgets(nullptr, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    txtcls(nullptr);
}

}  // namespace
}  // namespace hosttest
