// The audit trail's copy to syslog: with the setting on, every entry (the
// host's and a module's) reaches syslog with its caption and detail as the
// message and a priority for its kind; the file trail is written all the same.
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "host/host.h"
#include "server/core/host_core.h"

namespace {

namespace fs = std::filesystem;

// Keeps the host core running for one test: the constructor starts it on a fresh temporary
// directory and the destructor stops it. The core is reached through a single instance, so two of
// these must not overlap. The sink holds this object's address, so it has to stay where it was
// built.
struct SyslogCore {
    fs::path dir;
    std::vector<std::pair<int, std::string>> sent;

    explicit SyslogCore(bool on) {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/murm-syslog-XXXXXX";
        dir = ::mkdtemp(tmpl);
        murm::host::Settings s;
        s.nterms = 2;
        s.data_dir = dir.string();
        s.catalogue = murm::host::default_catalogue();
        s.audit_to_console = false;
        s.audit_to_syslog = on;
        // Captures each message in memory with its priority, in order of arrival, so the tests can
        // compare exact pairs.
        s.syslog_sink = [this](int priority, const std::string& msg) { sent.emplace_back(priority, msg); };
        std::string why;
        started = murm::host::Core::instance().start(s, &why);
        // EXPECT does not leave the constructor, so each test asserts started before it makes
        // entries.
        EXPECT_TRUE(started) << why;
    }
    ~SyslogCore() {
        // The core stops before the directory is removed and before the members its sink writes to
        // are destroyed. The error_code form of remove_all reports a failure without throwing out
        // of the destructor.
        if (started) murm::host::Core::instance().stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Gives an empty string when the file cannot be opened, so a search in it then finds nothing.
    std::string trail() const {
        std::ifstream in(dir / "AUDIT.LOG");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool started = false;
};

TEST(AuditSyslog, EveryEntryGoesToSyslogBesidesTheFile) {
    SyslogCore c(true);
    ASSERT_TRUE(c.started);
    shocst("Murmelan: Channel Created", "Bob made %s", "Lounge");
    shocst("Murmelan: Profile not stored", "Bob: disk full");
    shocst("Host: login failed", "Bob from 127.0.0.1\x1b[2J");
    // Three entries are made above, so four means at least one from the start. This also keeps
    // front() and the n - 3 index below in range.
    ASSERT_GE(c.sent.size(), 4u);  // the start's own entries come first
    EXPECT_EQ(c.sent.front().second.rfind("Host: record file: GENBB.DAT: created with key", 0), 0u)
        << c.sent.front().second;
    EXPECT_EQ(c.sent.front().first, LOG_INFO);
    const auto n = c.sent.size();
    EXPECT_EQ(c.sent[n - 3], std::make_pair(LOG_INFO, std::string("Murmelan: Channel Created: Bob made Lounge")));
    EXPECT_EQ(c.sent[n - 2], std::make_pair(LOG_ERR, std::string("Murmelan: Profile not stored: Bob: disk full")));
    // Control bytes are shown, as in the file.
    EXPECT_EQ(c.sent[n - 1],
              std::make_pair(LOG_WARNING, std::string("Host: login failed: Bob from 127.0.0.1\\x1B[2J")));
    // The file parts caption and detail with a bar, where the syslog message has a colon.
    EXPECT_NE(c.trail().find("Murmelan: Profile not stored  |  Bob: disk full"), std::string::npos) << c.trail();
}

TEST(AuditSyslog, OffByDefault) {
    SyslogCore c(false);
    ASSERT_TRUE(c.started);
    shocst("Murmelan: Channel Created", "Bob made %s", "Lounge");
    // Empty also rules out the start's own entries, not just the one made here.
    EXPECT_TRUE(c.sent.empty());
    EXPECT_NE(c.trail().find("Channel Created"), std::string::npos);
}

// The caption alone does not settle the priority: "Host: record file" is LOG_INFO with a "created
// with key" detail but LOG_ERR with "damaged".
TEST(AuditSyslog, PriorityOfEachKindOfEntry) {
    struct Case {
        const char* caption;
        const char* detail;
        int priority;
    } cases[] = {
        {"Host: started", "32 lines", LOG_INFO},
        {"Host: logon", "Bob on line 0", LOG_INFO},
        {"Host: password changed", "Bob on line 0", LOG_INFO},
        {"Murmelan: User /K'd", "Bob", LOG_INFO},
        {"Host: audit trail reopened", "/var/lib/murmelan/AUDIT.LOG", LOG_INFO},
        {"Host: audit trail not reopened", "cannot open", LOG_ERR},
        {"Host: audit", "more than 64 entries were made while others were being written", LOG_ERR},
        {"Host: record file", "MURMBB.DAT: created with key offset=0", LOG_INFO},
        {"Host: login failed", "Bob from ::1", LOG_WARNING},
        {"Host: connection refused", "all lines busy", LOG_WARNING},
        {"Host: slow reader cut off", "line 3", LOG_WARNING},
        {"Host: password change refused", "Bob: wrong old password", LOG_WARNING},
        {"Host: module refused", "no _api__x", LOG_ERR},
        {"Host: record file", "MURMBB.DAT: damaged", LOG_ERR},
        {"Host: form", "fsdego without a current line", LOG_ERR},
        {"Host: sign-up failed", "cannot write", LOG_ERR},
        {"Host: password not changed", "Bob: disk I/O error", LOG_ERR},
        {"Murmelan: Start-up fault", "x", LOG_ERR},
        {"Murmelan: Board not deleted", "x", LOG_ERR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(murm::host::audit_priority(c.caption, c.detail), c.priority) << c.caption << " | " << c.detail;
}

}  // namespace
