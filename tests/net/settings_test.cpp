// Host settings: defaults, the settings file, command-line overrides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/net/settings.h"

using namespace murm::net;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/murm-settings-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

// Runs build_settings on a command line given as words.
bool build(HostSettings& s, std::vector<std::string> words, std::string* error,
           std::vector<std::string>* rest = nullptr) {
    std::vector<char*> argv = {const_cast<char*>("murmhost")};
    for (auto& w : words) argv.push_back(w.data());
    std::vector<std::string> ignored;
    return build_settings(s, static_cast<int>(argv.size()), argv.data(), 1, rest ? rest : &ignored,
                          error);
}

}  // namespace

TEST(Settings, Defaults) {
    HostSettings s;
    EXPECT_EQ(s.listen_address, "127.0.0.1");
    EXPECT_EQ(s.port, 2323);
    EXPECT_EQ(s.nterms, 32);
    EXPECT_EQ(s.data_dir, "./data");
    EXPECT_EQ(s.new_account_keys, std::vector<std::string>{"NORMAL"});
    EXPECT_GE(s.argon2_memory_kib, 19456);
    EXPECT_GE(s.argon2_iterations, 2);
    EXPECT_EQ(s.signups_per_address, 3);
    EXPECT_EQ(s.signup_window, 3600);
}

TEST(Settings, FileThenCommandLine) {
    TempDir d;
    const std::string conf = d.write("host.conf",
                                     "# comment\n\n"
                                     "port = 2424\n"
                                     "nterms=8\n"
                                     "  new_account_keys = normal, Chat  \n"
                                     "exempt_addresses = 127.0.0.1,::1\n"
                                     "audit_console = no\n");
    HostSettings s;
    std::string error;
    ASSERT_TRUE(build(s, {"--config", conf, "--port=2525", "--idle-timeout", "60"}, &error)) << error;
    EXPECT_EQ(s.port, 2525);  // the command line wins
    EXPECT_EQ(s.nterms, 8);
    EXPECT_EQ(s.idle_timeout, 60);
    EXPECT_EQ(s.new_account_keys, (std::vector<std::string>{"NORMAL", "CHAT"}));
    EXPECT_EQ(s.exempt_addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_FALSE(s.audit_console);
    EXPECT_EQ(s.config_path, conf);
}

TEST(Settings, DefaultFileInTheDataDirectory) {
    TempDir d;
    d.write("murmhost.conf", "nterms = 5\n");
    HostSettings s;
    std::string error;
    ASSERT_TRUE(build(s, {"--data-dir", d.path.string()}, &error)) << error;
    EXPECT_EQ(s.nterms, 5);
    EXPECT_EQ(s.data_dir, d.path.string());
}

TEST(Settings, BadValuesAreRefusedWithAReason) {
    TempDir d;
    struct Case {
        std::vector<std::string> args;
        std::string file;     // settings file text, "" none
        std::string message;  // part of the reason
    } cases[] = {
        {{"--nterms", "257"}, "", "nterms"},
        {{"--nterms", "0"}, "", "nterms"},
        {{"--port", "70000"}, "", "port"},
        {{"--port", "12x"}, "", "port"},
        {{"--bogus", "1"}, "", "bogus"},
        {{"--port"}, "", "needs a value"},
        {{"--audit-console", "maybe"}, "", "yes or no"},
        {{}, "port 2323\n", "key = value"},
        {{}, "colour = red\n", "colour"},
        {{"--output-soft-cap", "200000", "--output-hard-cap", "100000"}, "", "output_soft_cap"},
        {{"--modules", ""}, "", "module"},
    };
    for (const auto& c : cases) {
        HostSettings s;
        std::string error;
        auto args = c.args;
        if (!c.file.empty()) {
            args.push_back("--config");
            args.push_back(d.write("bad.conf", c.file));
        }
        EXPECT_FALSE(build(s, args, &error)) << testing::PrintToString(c.args);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Settings, NonOptionsAreLeftOver) {
    HostSettings s;
    std::string error;
    std::vector<std::string> rest;
    ASSERT_TRUE(build(s, {"list", "--nterms", "4", "Bob"}, &error, &rest)) << error;
    EXPECT_EQ(rest, (std::vector<std::string>{"list", "Bob"}));
    EXPECT_EQ(s.nterms, 4);
}

TEST(Settings, ModuleSpecs) {
    HostSettings s;
    s.module_dir = "/opt/mods";
    s.modules = {"murmelan", "other:/x/libother.so"};
    const auto specs = module_specs(s);
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].name, "murmelan");
    EXPECT_EQ(specs[0].path, "/opt/mods/libmurmelan.so");
    EXPECT_EQ(specs[1].name, "other");
    EXPECT_EQ(specs[1].path, "/x/libother.so");
}

TEST(Settings, HelpListsEverySetting) {
    HostSettings defaults;
    defaults.module_dir = "/opt/mods";
    const std::string help = settings_help(defaults);
    EXPECT_NE(help.find("--module_dir (/opt/mods)"), std::string::npos) << help;
    for (const char* name : {"--listen", "--port", "--nterms", "--data_dir", "--modules",
                             "--new_account_keys", "--idle_timeout", "--max_per_address",
                             "--exempt_addresses", "--signups_per_address (3)", "--signup_window (3600)"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(Settings, LinksRepeatAndTheIrcPasswordStaysInTheFile) {
    TempDir d;
    const std::string conf = d.write("host.conf",
                                     "link = Main #murm-main\n"
                                     "link = Back Room #murm-back\n"
                                     "irc_server = irc.example.net\n"
                                     "irc_tls = yes\n"
                                     "irc_password = file-only-secret\n");
    HostSettings s;
    std::string error;
    ASSERT_TRUE(build(s, {"--config", conf, "--link", "Lobby #murm-lobby", "--irc-rate", "5"}, &error)) << error;
    EXPECT_EQ(s.links, (std::vector<std::string>{"Main #murm-main", "Back Room #murm-back", "Lobby #murm-lobby"}));
    EXPECT_EQ(s.irc_server, "irc.example.net");
    EXPECT_TRUE(s.irc_tls);
    EXPECT_EQ(s.irc_port, 6667);
    EXPECT_EQ(s.irc_rate, 5);
    EXPECT_EQ(s.irc_password, "file-only-secret");
    EXPECT_EQ(settings_help(s).find("file-only-secret"), std::string::npos);

    HostSettings t;
    EXPECT_FALSE(build(t, {"--irc_password", "seen-by-ps"}, &error));
    EXPECT_NE(error.find("settings file only"), std::string::npos) << error;
    HostSettings u;
    EXPECT_FALSE(build(u, {"--link", "Main #m"}, &error));  // a link needs a server
    EXPECT_NE(error.find("irc_server"), std::string::npos) << error;
    HostSettings v;
    EXPECT_FALSE(build(v, {"--irc_rate", "0"}, &error));
}
