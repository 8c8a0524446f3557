// audit_syslog over the real syslog(3) path: the admin tool (a host core
// started and stopped on the data directory) is run in a private mount
// namespace whose /dev/log is a datagram socket of this test, and its audit
// entries arrive there as daemon-facility messages of "murmhost". Skipped
// where a mount namespace cannot be made (not root).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/net_client.h"

namespace {

constexpr int kSkip = 77;

// In the child: a private /dev holding only our socket, the admin tool run
// under it, every datagram written to `out` one per line.
[[noreturn]] void child(const std::string& conf, const std::string& out) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(kSkip);
    // Nothing mounted here may reach the rest of the machine ("/" is no
    // mount point in a chroot; /dev then is).
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        ::mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ::_exit(kSkip);
    if (::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) ::_exit(kSkip);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strcpy(sa.sun_path, "/dev/log");
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) ::_exit(3);
    const pid_t tool = ::fork();
    if (tool == 0) {
        const int null = ::open("/tmp", O_TMPFILE | O_WRONLY, 0600);  // no /dev/null here
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl(MURM_SERVER_BIN, "murmhost", "admin", "--config", conf.c_str(), "--audit_syslog", "yes", "list",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::ofstream log(out);
    int status = 0;
    bool done = false;
    for (int i = 0; i < 600; ++i) {  // at most 30 s
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[2048];
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n > 0) log << std::string(buf, static_cast<std::size_t>(n)) << "\n" << std::flush;
            continue;
        }
        if (done) break;  // quiet after the tool's exit: nothing more is coming
        if (::waitpid(tool, &status, WNOHANG) == tool) done = true;
    }
    if (!done) ::kill(tool, SIGKILL);
    ::_exit(done && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4);
}

}  // namespace

TEST(Syslog, AuditEntriesReachSyslogAsDaemonMessages) {
    murm::test::HostProcess host;
    host.configure();
    const std::string out = host.dir() + "/syslog.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(host.dir() + "/test.conf", out);
    int status = 0;
    for (int i = 0; i < 800 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50000);
    if (!WIFEXITED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the syslog child did not finish within 40 s";
    }
    if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no private mount namespace here (needs root)";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    const std::string got{std::istreambuf_iterator<char>(in), {}};
    // <30> is facility daemon (3) with priority info (6).
    EXPECT_NE(got.find("<30>"), std::string::npos) << got;
    EXPECT_NE(got.find("murmhost["), std::string::npos) << got;
    EXPECT_NE(got.find("]: Host: started: 8 lines, data in " + host.dir()), std::string::npos) << got;
    EXPECT_NE(got.find("]: Host: stopped"), std::string::npos) << got;
    // The file trail is written all the same.
    EXPECT_NE(host.audit().find("Host: started  |  8 lines"), std::string::npos) << host.audit();
}
