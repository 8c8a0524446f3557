// Host settings: defaults, the settings file, command-line overrides.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include "server/net/settings.h"
#include "tests/support/net_client.h"

using namespace murm::net;
namespace fs = std::filesystem;

namespace {

// A directory under /tmp that lives as long as the object and is then removed with everything in
// it. A copy's destructor would remove the same directory, so a test holds one object and hands
// out only paths from it.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X's in place with the name it chose, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/murm-settings-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that ends with this statement, so the text is flushed and
        // closed before the caller gets the path and loads it. Writing the same name again
        // replaces the old text, which the tests that loop over cases use.
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

// Runs build_settings on a command line given as words.
bool build(HostSettings& s, std::vector<std::string> words, std::string* error,
           std::vector<std::string>* rest = nullptr) {
    // Word 0 stands for the program's name, and build_settings is told to begin at index 1. The
    // other pointers lead into `words`, which was taken by value: the characters are writable and
    // stay valid until the call returns.
    std::vector<char*> argv = {const_cast<char*>("murmhost")};
    for (auto& w : words) argv.push_back(w.data());
    // Takes the non-option words when the caller passes no `rest`, so that most tests need not
    // declare a list for them.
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
    // Lower bounds, not exact values: the hashing cost may be raised without touching this test,
    // but not lowered below these figures.
    EXPECT_GE(s.argon2_memory_kib, 19456);
    EXPECT_GE(s.argon2_iterations, 2);
    EXPECT_EQ(s.signups_per_address, 3);
    EXPECT_EQ(s.signup_window, 3600);
}

// The file sets port to 2424 and nterms to 8, and the command line names only port and
// idle_timeout. So port ends at 2525 while nterms keeps the file's 8, which shows that an override
// replaces single settings and not the whole file.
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
    // Both option forms are used here, "--port=2525" in one word and "--idle-timeout 60" in two,
    // and a dash in an option's name stands for the underscore in the setting's name.
    ASSERT_TRUE(build(s, {"--config", conf, "--port=2525", "--idle-timeout", "60"}, &error)) << error;
    EXPECT_EQ(s.port, 2525);  // the command line wins
    EXPECT_EQ(s.nterms, 8);
    EXPECT_EQ(s.idle_timeout, 60);
    // List items are trimmed and the keys put in upper case: "  normal, Chat  " becomes NORMAL and
    // CHAT.
    EXPECT_EQ(s.new_account_keys, (std::vector<std::string>{"NORMAL", "CHAT"}));
    EXPECT_EQ(s.exempt_addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_FALSE(s.audit_console);
    EXPECT_EQ(s.config_path, conf);
}

// Only a line's first '#' makes a comment: an IRC channel in a value stays.
TEST(Settings, HashInsideAValueIsKept) {
    TempDir d;
    HostSettings s;
    std::string error;
    ASSERT_TRUE(load_settings_file(s, d.write("h.conf", "# links\nirc_nick = bot#1\n  #nterms = 3\n"), &error))
        << error;
    EXPECT_EQ(s.irc_nick, "bot#1");
    // The '#' before nterms is the first thing on its line apart from blanks, so that line is a
    // comment and the default of 32 stands.
    EXPECT_EQ(s.nterms, 32);
}

TEST(Settings, DefaultFileInTheDataDirectory) {
    TempDir d;
    d.write("murmhost.conf", "nterms = 5\n");
    HostSettings s;
    std::string error;
    // No --config is given, so the file is found through --data-dir. The directory has to be known
    // from the command line before the file in it can be read, although the command line's values
    // win over the file's.
    ASSERT_TRUE(build(s, {"--data-dir", d.path.string()}, &error)) << error;
    EXPECT_EQ(s.nterms, 5);
    EXPECT_EQ(s.data_dir, d.path.string());
}

TEST(Settings, BadValuesAreRefusedWithAReason) {
    TempDir d;
    // One refused start: its words, an optional settings file, and a piece of the message that
    // must appear. Only a piece is compared here; BadLinesNameTheirLine checks whole messages.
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
        {{}, "port 2323\n", "name = value"},
        {{}, "colour = red\n", "colour"},
        {{"--output-soft-cap", "200000", "--output-hard-cap", "100000"}, "", "output_soft_cap"},
        {{"--modules", ""}, "", "module"},
    };
    for (const auto& c : cases) {
        HostSettings s;
        std::string error;
        // A copy, because the cases are const and a case with file text gets two more words,
        // --config and the path.
        auto args = c.args;
        if (!c.file.empty()) {
            args.push_back("--config");
            args.push_back(d.write("bad.conf", c.file));
        }
        // Fresh settings go into each build, so a value accepted in one case can't cause or hide a
        // refusal in the next.
        EXPECT_FALSE(build(s, args, &error)) << testing::PrintToString(c.args);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Settings, NonOptionsAreLeftOver) {
    HostSettings s;
    std::string error;
    std::vector<std::string> rest;
    // The 4 belongs to --nterms and is used up with it, so only "list" and "Bob" are left, in the
    // order they were typed, although an option stands between them.
    ASSERT_TRUE(build(s, {"list", "--nterms", "4", "Bob"}, &error, &rest)) << error;
    EXPECT_EQ(rest, (std::vector<std::string>{"list", "Bob"}));
    EXPECT_EQ(s.nterms, 4);
}

// An entry is either a bare name, which becomes lib<name>.so in module_dir, or name:path, whose
// path is taken as it stands and ignores module_dir.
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

// The server and the admin tool both start the host core from
// core_settings: a setting left out there is lost to both.
TEST(Settings, CoreSettingsCarryEveryCoreSetting) {
    using murm::host::Settings;
    // Each row sets one setting by its text name and looks for its effect in the core's own
    // settings, where the name or form may differ: eight_bit = yes shows up as eurmsk 255 instead
    // of 127. A new setting that the core needs wants a row here.
    const struct {
        const char* key;
        const char* value;
        std::function<bool(const Settings&)> taken;  // the core setting shows the value
    } cases[] = {
        {"nterms", "7", [](const Settings& c) { return c.nterms == 7; }},
        {"outbsz", "4096", [](const Settings& c) { return c.outbsz == 4096; }},
        {"data_dir", "/srv/murm", [](const Settings& c) { return c.data_dir == "/srv/murm"; }},
        {"module_dir", "/opt/mods", [](const Settings& c) { return c.module_dir == "/opt/mods"; }},
        {"audit_console", "no", [](const Settings& c) { return !c.audit_to_console; }},
        {"audit_syslog", "yes", [](const Settings& c) { return c.audit_to_syslog; }},
        {"eight_bit", "yes", [](const Settings& c) { return c.eurmsk == 255; }},
    };
    const Settings plain = core_settings(HostSettings{});
    EXPECT_EQ(plain.eurmsk, 127);
    EXPECT_EQ(plain.catalogue.size(), murm::host::default_catalogue().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // The value in a row must differ from the default. Otherwise the check after apply_setting
        // would pass even if core_settings dropped the setting.
        ASSERT_FALSE(c.taken(plain));
        HostSettings s;
        std::string error;
        ASSERT_TRUE(apply_setting(s, c.key, c.value, &error)) << error;
        EXPECT_TRUE(c.taken(core_settings(s)));
    }
}

// A bound of a core setting has one home: the settings table takes every
// value the host core starts with, and refuses the first value past either
// end, which the core refuses too.
TEST(Settings, CoreSettingsBoundsAreTheCoresOwn) {
    // `field` points at the member that the key sets, so that the loop can also write a value
    // which the settings table refuses.
    const struct {
        const char* key;
        int HostSettings::*field;
        int min, max;
    } bounds[] = {
        {"nterms", &HostSettings::nterms, 1, HOST_MAX_LINES},
        {"outbsz", &HostSettings::outbsz, murm::host::kOutbszMin, murm::host::kOutbszMax},
    };
    TempDir d;
    // The core is a single instance for the whole process, so the passes below share it and each
    // has to stop it before the next one starts it.
    murm::host::Core& core = murm::host::Core::instance();
    for (const auto& b : bounds) {
        // Both edges from both sides. For nterms the first two values are 0, which must be
        // refused, and 1, which must be taken.
        for (const int v : {b.min - 1, b.min, b.max, b.max + 1}) {
            SCOPED_TRACE(std::string(b.key) + " = " + std::to_string(v));
            const bool inside = v >= b.min && v <= b.max;
            HostSettings s;
            s.data_dir = (d.path / "data").string();
            s.audit_console = false;
            std::string error;
            EXPECT_EQ(apply_setting(s, b.key, std::to_string(v), &error), inside) << error;
            // Written past the table's check on purpose: for a value outside the range
            // apply_setting has just failed, and the core must still be given that value to show
            // that it refuses it by itself.
            s.*b.field = v;
            EXPECT_EQ(core.start(core_settings(s), &error), inside) << error;
            // Called after a refused start as well as a successful one, so the next pass begins
            // from a stopped core either way.
            core.stop();
        }
    }
}

TEST(Settings, HelpListsEverySetting) {
    HostSettings defaults;
    // The help prints the values of the object it is given as the defaults, so a directory set
    // here must show up in the text.
    defaults.module_dir = "/opt/mods";
    const std::string help = settings_help(defaults);
    EXPECT_NE(help.find("--module_dir TEXT (=/opt/mods)"), std::string::npos) << help;
    EXPECT_NE(help.find("--nterms N (=32)"), std::string::npos) << help;
    EXPECT_NE(help.find("1 to 256"), std::string::npos) << "ranges are shown";
    for (const auto& name : setting_names()) {
        const std::string def = setting_text(defaults, name);
        // The blank after the name keeps a longer setting name that begins the same way from
        // counting as a match.
        EXPECT_NE(help.find("--" + name + " "), std::string::npos) << name;
        // An empty default is shown as (="") and not as (=), so the expected text is built the
        // same way.
        EXPECT_NE(help.find("(=" + (def.empty() ? std::string("\"\"") : def) + ")"), std::string::npos)
            << name << " default " << def;
    }
}

namespace {

std::string sample_text() {
    // MURM_SOURCE_DIR comes from the build, so the sample is found whatever directory the test
    // runs in. If the file can't be opened the result is an empty string, which the caller has to
    // check.
    std::ifstream in(std::string(MURM_SOURCE_DIR) + "/dist/murmhost.conf");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every setting of the sample as it shows it: "#name = value" lines.
std::map<std::string, std::string> sample_settings(const std::string& text) {
    std::map<std::string, std::string> out;
    // The name must follow the '#' directly, which tells a switched-off setting from prose:
    // "#nterms = 32" gives nterms and "32", while "# nterms = 32" is skipped. The value may be
    // empty, so "#link =" is listed with "".
    static const std::regex line("^#([a-z0-9_]+) = ?(.*)$");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) out[m[1]] = m[2];
    }
    return out;
}

}  // namespace

// The sample lists every setting at its default, and both as shipped and
// with every setting line that has a value switched on it gives the defaults.
TEST(Settings, SampleFileListsEverySettingAtItsDefault) {
    const std::string text = sample_text();
    ASSERT_FALSE(text.empty()) << "dist/murmhost.conf";
    const auto listed = sample_settings(text);
    const HostSettings defaults;
    for (const auto& name : setting_names()) {
        auto it = listed.find(name);
        // Stops the test at a missing name, since the next check reads through the iterator.
        ASSERT_NE(it, listed.end()) << name << " is not in the sample: add \"#" << name
                                    << " = <default>\" with its meaning and range to dist/murmhost.conf";
        EXPECT_EQ(it->second, setting_text(defaults, name)) << name;
    }
    // Every known name was found above, so equal sizes leave no room for a name that the host
    // lacks.
    EXPECT_EQ(listed.size(), setting_names().size()) << "the sample lists a setting the host does not know";

    TempDir d;
    // The sample with its settings switched on: each one with a value becomes a comment line and
    // then a live line, such as "nterms = 32".
    std::string on;
    for (const auto& [name, value] : listed)  // an empty one is no value ("link =" is refused)
        if (!value.empty()) on += "\n# " + name + "\n" + name + " = " + value + "\n";
    // The sample as shipped must change nothing, and the switched-on text must parse and set each
    // value to what it already was. The second would catch a default that is printed in a form the
    // parser refuses or reads differently.
    for (const std::string& file : {text, on}) {
        HostSettings s;
        std::string error;
        ASSERT_TRUE(load_settings_file(s, d.write("sample.conf", file), &error)) << error;
        for (const auto& name : setting_names())
            EXPECT_EQ(setting_text(s, name), setting_text(defaults, name)) << name;
    }
}

// Each bad line stops the reading with its file and line number.
TEST(Settings, BadLinesNameTheirLine) {
    TempDir d;
    // A bad line and the whole reason expected for it. Names are checked in their final form:
    // "idle-timeout" is known and reported as idle_timeout, but "Port" is unknown because case
    // counts. The twenty-digit hash_threads is more than 64 bits hold and must be refused, not
    // wrapped round to some smaller number.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"nterms = 257", "setting nterms: \"257\" is not a number from 1 to 256"},
        {"nterms = 0", "setting nterms: \"0\" is not a number from 1 to 256"},
        {"port = 12x", "setting port: \"12x\" is not a number from 0 to 65535"},
        {"port =", "setting port: \"\" is not a number from 0 to 65535"},
        {"idle-timeout = -1", "setting idle_timeout: \"-1\" is not a number of at least 0"},
        {"hash_threads = 99999999999999999999", "setting hash_threads: \"99999999999999999999\" is not a number from 1 to 64"},
        {"audit_console = maybe", "setting audit_console: \"maybe\" is not yes or no"},
        {"audit_syslog =", "setting audit_syslog: \"\" is not yes or no"},
        {"listen =", "setting listen may not be empty"},
        {"colour = red", "unknown setting \"colour\""},
        {"Port = 2323", "unknown setting \"Port\""},
        {"port 2323", "expected name = value"},
        {"[host]", "sections are not used; expected name = value"},
        {"= 5", "unknown setting \"\""},
    };
    for (const auto& c : cases) {
        HostSettings s;
        std::string error;
        const std::string path = d.write("bad.conf", "# settings\n\nnterms = 4\n" + std::string(c.line) + "\nport = 7\n");
        EXPECT_FALSE(load_settings_file(s, path, &error)) << c.line;
        EXPECT_EQ(error, path + ":4: " + c.message) << c.line;
        EXPECT_EQ(s.port, 2323) << "nothing after the bad line is applied: " << c.line;
    }
}

// A bad settings file stops the host before it listens, saying where.
TEST(Settings, BadLineStopsTheStart) {
    murm::test::HostProcess host;
    auto settings = murm::test::test_host_settings();
    // One below the smallest value allowed; the rest of the settings are the usual ones for a test
    // host.
    settings["signup_window"] = "0";
    host.configure(settings);
    const std::string out = host.dir() + "/console.log";
    const std::string conf = host.dir() + "/test.conf";
    // The program is run directly here instead of through host.start, because the test needs its
    // exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Both streams go to console.log, where the checks below look for the message. It is
        // emptied here once, and stdout is then opened for appending so as not to empty it again.
        std::freopen(out.c_str(), "w", stderr);
        std::freopen(out.c_str(), "a", stdout);
        ::execl(MURM_SERVER_BIN, "murmhost", "--config", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // With -1 WIFEXITED is false, so a child that never ended isn't taken for one that exited. A
    // start value of 0 would look like a normal exit with status 0.
    int status = -1;
    // waitpid gives 0 while the child still runs, so this polls at most 1000 times with 20 ms
    // between, 20 s in all, and fills `status` once the child has ended.
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(20000);
    if (!WIFEXITED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the host did not stop within 20 s";
    }
    // Status 2 is the host's own refusal; 127 would mean that the program could not be run at all.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(host.console().find(conf + ":"), std::string::npos) << host.console();
    EXPECT_NE(host.console().find("setting signup_window: \"0\" is not a number of at least 1"), std::string::npos)
        << host.console();
    EXPECT_EQ(host.console().find("listening"), std::string::npos) << host.console();
}

TEST(Settings, ModuleDirectoryBesideTheProgram) {
    TempDir d;
    fs::create_directories(d.path / "bin");
    const std::string exe = (d.path / "bin" / "murmhost").string();
    // The relative path is taken from the program's directory and tidied: bin/../lib/murmelan
    // becomes lib/murmelan. That directory was not created, so the answer doesn't depend on its
    // being there.
    EXPECT_EQ(default_module_dir(exe, "../lib/murmelan"), (d.path / "lib" / "murmelan").string());
    fs::create_directories(d.path / "bin" / "modules");  // a build tree
    // The same call now answers differently only because bin/modules exists: a modules directory
    // beside the program goes before the installed place.
    EXPECT_EQ(default_module_dir(exe, "../lib/murmelan"), (d.path / "bin" / "modules").string());
}

TEST(Settings, LinksRepeatAndTheIrcPasswordStaysInTheFile) {
    TempDir d;
    const std::string conf = d.write("host.conf",
                                     "link = Main #murm-main\n"
                                     "link = Back Room #murm-back\n"
                                     "irc_server = irc.example.net\n"
                                     "irc_tls = yes\n"
                                     "irc_password = file-only-secret\n"
                                     "irc_boards = boardA!*murm@a.example, boardB\n"
                                     "irc_oper = linkop oper-secret\n");
    HostSettings s;
    std::string error;
    ASSERT_TRUE(build(s, {"--config", conf, "--link", "Lobby #murm-lobby", "--irc-rate", "5"}, &error)) << error;
    // Unlike port, link adds up: the command line's entry comes after the two from the file and
    // replaces neither. A name may hold blanks, as "Back Room" does.
    EXPECT_EQ(s.links, (std::vector<std::string>{"Main #murm-main", "Back Room #murm-back", "Lobby #murm-lobby"}));
    EXPECT_EQ(s.irc_server, "irc.example.net");
    EXPECT_TRUE(s.irc_tls);
    // Turning irc_tls on does not move the port; it stays at its default unless irc_port is set.
    EXPECT_EQ(s.irc_port, 6667);
    EXPECT_EQ(s.irc_rate, 5);
    EXPECT_EQ(s.irc_password, "file-only-secret");
    EXPECT_EQ(s.irc_boards, (std::vector<std::string>{"boardA!*murm@a.example", "boardB"}));
    // `s` holds the real password at this point, and settings_help prints the values it is given
    // as defaults, so this fails if the password is not left out of the text.
    EXPECT_EQ(settings_help(s).find("file-only-secret"), std::string::npos);
    EXPECT_EQ(s.irc_oper, "linkop oper-secret");
    EXPECT_EQ(settings_help(s).find("oper-secret"), std::string::npos);

    // Arguments can be seen in the process list, so the two settings that hold secrets are refused
    // as options, with a reason that points to the settings file. Each attempt gets its own
    // settings object, so nothing is carried over from the file loaded above.
    HostSettings t;
    EXPECT_FALSE(build(t, {"--irc_password", "seen-by-ps"}, &error));
    EXPECT_NE(error.find("settings file only"), std::string::npos) << error;
    HostSettings t2;
    EXPECT_FALSE(build(t2, {"--irc_oper", "linkop seen-by-ps"}, &error));
    EXPECT_NE(error.find("settings file only"), std::string::npos) << error;
    HostSettings u;
    EXPECT_FALSE(build(u, {"--link", "Main #m"}, &error));  // a link needs a server
    EXPECT_NE(error.find("irc_server"), std::string::npos) << error;
    HostSettings v;
    EXPECT_FALSE(build(v, {"--irc_rate", "0"}, &error));
}
