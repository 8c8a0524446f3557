// Text files of the data directory for modules: names that could leave the
// directory are refused, so are kinds no module registered and the host's own
// files; a missing file is no error, and reads come line by line in text
// mode, a long line in pieces.
#include <sys/stat.h>

#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

TEST_F(HostTest, TextFileNamesWithADirectoryPartAreRefused) {
    ASSERT_EQ(txtreg("TXT"), 1);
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
    ASSERT_EQ(txtreg("txt"), 1);  // kinds ignore case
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


// A module reads only files of the kinds it registered and its message files;
// the host's secrets, settings, records and audit trail stay closed to it,
// whatever their name's kind, and every refusal is in the audit trail.
TEST_F(HostTest, ModulesOpenOnlyTheirOwnKindsOfFile) {
    ASSERT_EQ(txtreg("XLT"), 1);
    ASSERT_EQ(txtreg("TXT"), 1);
    ASSERT_EQ(txtreg("XLT"), 1) << "registering again is no fault";
    for (const char* kind : {"DAT", "log", "db", "CONF", "MCV", "", "../X", "TOOLONGKIND", "X.Y"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(txtreg(kind), 0);
        EXPECT_TRUE(audited("Host: text file", std::string("\"") + kind + "\""));
    }
    EXPECT_EQ(txtreg(nullptr), 0);

    write_file("MURMELAN.XLT", "hello   hi\n");
    write_file("MODULE.MCV", "@1\nmine\n");
    host_textfile* f = txtopn("MURMELAN.XLT");
    ASSERT_NE(f, nullptr);
    txtcls(f);
    ASSERT_NE(opnmsg("MODULE.MCV"), nullptr);

    // Files of the host, each present in the data directory.
    const char* host_files[] = {"murmhost-auth.db", "murmhost-auth.db-wal", "sysop-password.txt",
                                "murmhost.conf",    "murmhost.port",        "murmhost.lock",
                                "AUDIT.LOG",        "ACCOUNTS.DAT",         "GENBB.DAT-wal",
                                "MURMELAN.DAT",     "MURMBB.DAT-shm"};
    for (const char* name : host_files) {
        SCOPED_TRACE(name);
        if (!std::filesystem::exists(std::filesystem::path(d.data_dir()) / name)) write_file(name, "secret\n");  // the open ones stay
        EXPECT_EQ(txtopn(name), nullptr);
        EXPECT_TRUE(audited("Host: text file", std::string("\"") + name + "\": a file of the host's own"));
        EXPECT_EQ(opnmsg(name), nullptr);
        EXPECT_TRUE(audited("Host: message file", std::string("\"") + name + "\""));
    }
    // Kinds nobody registered, and a text file asked for as a message file.
    write_file("NOTES.XYZ", "x\n");
    for (const char* name : {"NOTES.XYZ", "NOKIND"}) {
        EXPECT_EQ(txtopn(name), nullptr) << name;
        EXPECT_TRUE(audited("Host: text file", std::string("\"") + name + "\": no module registered its kind"));
    }
    EXPECT_EQ(opnmsg("MURMELAN.XLT"), nullptr);
    EXPECT_TRUE(audited("Host: message file", "\"MURMELAN.XLT\": not a message file"));
}

// A name in the data directory that is a symbolic link is never followed,
// wherever it points (the host's credentials, a system file, a file outside,
// even a text file beside it); nor is a name with other hard links, or
// anything but a regular file. Text and message files alike; each refusal is
// in the audit trail, and nothing waits on a FIFO.
TEST_F(HostTest, LinksAndOtherThanRegularFilesAreNeverOpened) {
    namespace fs = std::filesystem;
    ASSERT_EQ(txtreg("XLT"), 1);
    const fs::path dir = d.data_dir();
    write_file("SAFE.XLT", "hello   hi\n");
    write_file("SAFE.MCV", "@1\nmine\n");
    if (!fs::exists(dir / "murmhost-auth.db")) write_file("murmhost-auth.db", "secret\n");
    const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside.txt");
    std::ofstream(outside) << "@1\nsecret outside\n";
    struct Case {
        std::string name;
        bool text;        // a text file (else a message file)
        const char* why;  // what the audit entry says
    };
    std::vector<Case> cases;
    for (const std::string kind : {"XLT", "MCV"}) {
        const bool text = kind == "XLT";
        for (const auto& [stem, to] : std::vector<std::pair<std::string, fs::path>>{
                 {"LINK", "murmhost-auth.db"}, {"SHADOW", "/etc/shadow"}, {"OUT", outside},
                 {"SAME", "SAFE." + kind}, {"DANGLING", "NOWHERE." + kind}}) {
            fs::create_symlink(to, dir / (stem + "." + kind));
            cases.push_back({stem + "." + kind, text, "a symbolic link"});
        }
        fs::create_hard_link(dir / "murmhost-auth.db", dir / ("HARD." + kind));
        cases.push_back({"HARD." + kind, text, "other hard links"});
        ASSERT_EQ(::mkfifo((dir / ("PIPE." + kind)).c_str(), 0600), 0);
        cases.push_back({"PIPE." + kind, text, "not a regular file"});
        fs::create_directory(dir / ("SUB." + kind));
        cases.push_back({"SUB." + kind, text, "not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) {
            EXPECT_EQ(txtopn(c.name.c_str()), nullptr);
        } else {
            EXPECT_EQ(opnmsg(c.name.c_str()), nullptr);
        }
        EXPECT_TRUE(audited(c.text ? "Host: text file" : "Host: message file", c.name + "\": " + c.why));
    }
    host_textfile* f = txtopn("SAFE.XLT");  // the plain files beside them open
    ASSERT_NE(f, nullptr);
    txtcls(f);
    EXPECT_NE(opnmsg("SAFE.MCV"), nullptr);
    fs::remove(outside);
}

}  // namespace
}  // namespace hosttest
