// The installed host: `cmake --install` into a temporary prefix, the
// installed murmhost started from another directory on a fresh data
// directory finds its module beside itself and serves a telnet caller into
// chat; the shipped service unit passes systemd-analyze verify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/net_client.h"

using namespace murm::test;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/murm-install-XXXXXX";
        if (const char* p = ::mkdtemp(tmpl)) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs a shell command (bounded by timeout(1)); its exit status, output in *out.
int run(const std::string& cmd, std::string* out) {
    out->clear();
    FILE* p = ::popen(("timeout 120 " + cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Install, InstalledHostServesACallerFromAnotherDirectory) {
    TempDir prefix, elsewhere;
    ASSERT_FALSE(prefix.path.empty());
    std::string out;
    ASSERT_EQ(run(quoted(MURM_CMAKE_COMMAND) + " --install " + quoted(MURM_BINARY_DIR) + " --prefix " +
                      quoted(prefix.path.string()),
                  &out),
              0)
        << out;
    const fs::path bin = prefix.path / "bin" / "murmhost";
    const fs::path mods = prefix.path / "lib" / "murmelan";
    for (const fs::path& f : {bin, mods / "libmurmelan.so", mods / "libmurmhost_core.so", mods / "MURMELAN.MDF",
                              mods / "MURMELAN.MCV", mods / "MURMELAN.ACT", prefix.path / "share/doc/murmelan/murmhost.conf",
                              prefix.path / "share/doc/murmelan/README.md",
                              prefix.path / "share/murmelan/starter/MURMELAN.XLT",
                              prefix.path / "etc/murmelan/murmhost.conf",
                              prefix.path / "etc/logrotate.d/murmelan",
                              prefix.path / "lib/systemd/system/murmelan.service"})
        EXPECT_TRUE(fs::exists(f)) << f << " not installed";
    // The service's settings may hold irc_password: not for other users.
    const auto perms = fs::status(prefix.path / "etc/murmelan/murmhost.conf").permissions();
    EXPECT_EQ(perms & fs::perms::others_all, fs::perms::none);
    // The build's module directory is not compiled into the installed host.
    EXPECT_EQ(slurp(bin).find(std::string(MURM_BINARY_DIR) + "/modules"), std::string::npos);

    ASSERT_EQ(run(quoted(bin.string()) + " --version", &out), 0) << out;
    EXPECT_EQ(out.rfind("murmhost ", 0), 0u) << out;
    EXPECT_NE(out.find("modules in " + mods.string()), std::string::npos) << out;
    ASSERT_EQ(run(quoted(bin.string()) + " --help", &out), 0) << out;
    EXPECT_NE(out.find("--audit_syslog"), std::string::npos) << out;

    HostProcess host;  // a fresh data directory
    host.use_binary(bin.string());
    host.use_workdir(elsewhere.path.string());
    ASSERT_TRUE(host.start()) << host.console();
    Client c(host.port());
    ASSERT_TRUE(c.sign_up("Newcomer", "password-newcomer")) << c.text();
    c.line("1");
    ASSERT_TRUE(c.expect("Press Enter to go in.", Millis(20000))) << c.text();  // a visitor, by default
    c.line("");
    EXPECT_TRUE(c.expect("Type ? for help.", Millis(20000))) << c.text();
    EXPECT_EQ(host.stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(elsewhere.path / "data")) << "the data directory is the configured one";
    EXPECT_NE(host.audit().find("Host: module loaded  |  murmelan from " + mods.string()), std::string::npos)
        << host.audit();
    // A fresh data directory gets the starter actions shipped beside the module.
    EXPECT_NE(host.audit().find("actions stored from MURMELAN.ACT"), std::string::npos) << host.audit();
}

// systemd's own check of the unit; it warns (exit 0) about unknown keys, so
// any output is a fault too. The unit's program is the built one here.
TEST(Install, ServiceUnitPassesSystemdAnalyzeVerify) {
    std::string out;
    if (run("systemd-analyze --version", &out) != 0) GTEST_SKIP() << "systemd-analyze cannot run here: " << out;
    TempDir d;
    std::string unit = slurp(fs::path(MURM_SOURCE_DIR) / "dist" / "murmelan.service");
    ASSERT_FALSE(unit.empty());
    const std::string exec = "ExecStart=/usr/bin/murmhost ";
    const auto at = unit.find(exec);
    ASSERT_NE(at, std::string::npos) << unit;
    unit.replace(at, exec.size(), "ExecStart=" + std::string(MURM_SERVER_BIN) + " ");
    std::ofstream(d.path / "murmelan.service") << unit;
    EXPECT_EQ(run("systemd-analyze verify " + quoted((d.path / "murmelan.service").string()), &out), 0) << out;
    EXPECT_EQ(out, "") << "systemd-analyze has remarks";
    for (const char* key : {"User=murmelan", "StateDirectory=murmelan", "Restart=on-failure", "NoNewPrivileges=yes",
                            "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "KillSignal=SIGTERM",
                            "\nCapabilityBoundingSet=\n"})
        EXPECT_NE(unit.find(key), std::string::npos) << key;
}
