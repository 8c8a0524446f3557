// Settings: one table of every setting with its range and meaning. From it
// the options of Boost.Program_options are made, which read the settings
// file and the command line; --help and the sample file list the same.
#include "server/net/settings.h"

#include <boost/any.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace murm::net {
namespace {

// Turns text from the settings file and the command line into a HostSettings, and turns that back
// into text for help and lookups. Each value goes through apply_def, which converts it, checks its
// range and writes it through the member pointer in its table row. build_settings parses the
// command line first but holds its values back, loads the file, applies the held values on top and
// ends with validate_settings, which checks the rules between settings. core_settings and
// module_specs then derive from the finished result what the core and the module loader take.
enum class Kind { integer, text, list, flag, repeat };

// One row of the table. The kind alone decides which member pointer apply_def and render_value
// follow, with no null check, so a row must fill the pointer that belongs to its kind and leave
// the others null. Text and list pointers are also compared with particular members to single out
// special settings; a null one simply compares unequal.
struct SettingDef {
    // Written with underscores: find_setting turns dashes in the key it is given into underscores
    // before comparing, so a name with a dash here would never be found.
    const char* name;                              // key in the file, --name on the command line
    Kind kind;                                     // how the value is read
    int HostSettings::*int_field;                  // Kind::integer
    std::string HostSettings::*text_field;         // Kind::text
    std::vector<std::string> HostSettings::*list_field;  // Kind::list (comma-separated), Kind::repeat (one per setting)
    bool HostSettings::*flag_field;                // Kind::flag (yes/no)
    // Both ends are allowed values. Rows of other kinds carry 0, 0, which nothing reads.
    long min;                                      // integer range
    long max;
    const char* help;                              // one-line meaning
    // When false, apply_def refuses an empty value, so a text setting that starts out empty, such
    // as tls_cert, can be left out but not set to nothing.
    bool may_be_empty = false;                     // Kind::text: "" is a value (its default)
};

// The maximum for settings with no upper limit of their own. It is still checked, which keeps the
// value within an int, but range_text and bad_value word it as "or more" and "at least" instead of
// printing the number.
constexpr long kBig = INT_MAX;

// The order of the rows is the order of --help and of setting_names. A new setting needs a member
// in HostSettings and a row here; parsing, range check, help and lookup follow from the row.
const SettingDef kSettings[] = {
    {"listen", Kind::text, nullptr, &HostSettings::listen_address, nullptr, nullptr, 0, 0,
     "address to accept callers on"},
    {"port", Kind::integer, &HostSettings::port, nullptr, nullptr, nullptr, 0, 65535,
     "TCP port (0: any free port, written to <data_dir>/murmhost.port)"},
    {"ssh_port", Kind::integer, &HostSettings::ssh_port, nullptr, nullptr, nullptr, -1, 65535,
     "SSH port on the listen address (0: no SSH; -1: any free port, in the port file)"},
    {"web_port", Kind::integer, &HostSettings::web_port, nullptr, nullptr, nullptr, -1, 65535,
     "browser terminal (HTTP and WebSocket) port (0: none; -1: any free port, in the port file)"},
    {"tls_cert", Kind::text, nullptr, &HostSettings::tls_cert, nullptr, nullptr, 0, 0,
     "PEM certificate chain file: the browser terminal on HTTPS/WSS (with tls_key)"},
    {"tls_key", Kind::text, nullptr, &HostSettings::tls_key, nullptr, nullptr, 0, 0,
     "PEM private key file of tls_cert"},
    {"web_dir", Kind::text, nullptr, &HostSettings::web_dir, nullptr, nullptr, 0, 0,
     "where the browser terminal's page and scripts are"},
    {"web_message_max", Kind::integer, &HostSettings::web_message_max, nullptr, nullptr, nullptr, 64,
     1048576, "largest WebSocket message from a browser, bytes (larger ones disconnect)"},
    {"web_ping_seconds", Kind::integer, &HostSettings::web_ping_seconds, nullptr, nullptr, nullptr, 2,
     3600, "a silent browser is pinged after half this, and cut off when still silent"},
    {"web_origin", Kind::list, nullptr, nullptr, &HostSettings::web_origins, nullptr, 0, 0,
     "origins (scheme://host[:port]) the browser terminal's WebSocket is taken from (empty: the listen "
     "address and loopback names on web_port)"},
    {"nterms", Kind::integer, &HostSettings::nterms, nullptr, nullptr, nullptr, 1, HOST_MAX_LINES,
     "number of lines"},
    {"data_dir", Kind::text, nullptr, &HostSettings::data_dir, nullptr, nullptr, 0, 0,
     "data directory (record files, audit trail, credentials)"},
    {"module_dir", Kind::text, nullptr, &HostSettings::module_dir, nullptr, nullptr, 0, 0,
     "where module libraries and their shipped files are (empty: beside the program, "
     "modules/ in a build, ../lib/murmelan installed)", true},
    {"modules", Kind::list, nullptr, nullptr, &HostSettings::modules, nullptr, 0, 0,
     "modules to load: names (lib<name>.so in module_dir) or name:path"},
    {"new_account_keys", Kind::list, nullptr, nullptr, &HostSettings::new_account_keys, nullptr, 0,
     0, "keys given to new accounts"},
    {"idle_timeout", Kind::integer, &HostSettings::idle_timeout, nullptr, nullptr, nullptr, 0, kBig,
     "seconds without input before a caller is disconnected (0: never)"},
    {"max_per_address", Kind::integer, &HostSettings::max_per_address, nullptr, nullptr, nullptr, 0,
     kBig, "connections from one address at once (0: unlimited)"},
    {"exempt_addresses", Kind::list, nullptr, nullptr, &HostSettings::exempt_addresses, nullptr, 0,
     0, "addresses exempt from max_per_address, unauth_per_address and signups_per_address"},
    {"signups_per_address", Kind::integer, &HostSettings::signups_per_address, nullptr, nullptr,
     nullptr, 0, kBig, "new accounts one address may make within signup_window (0: unlimited)"},
    {"signup_window", Kind::integer, &HostSettings::signup_window, nullptr, nullptr, nullptr, 1,
     kBig, "seconds over which signups_per_address counts"},
    {"unauth_max", Kind::integer, &HostSettings::unauth_max, nullptr, nullptr, nullptr, 1, kBig,
     "connections not yet logged on, in all (more are refused)"},
    {"unauth_per_address", Kind::integer, &HostSettings::unauth_per_address, nullptr, nullptr,
     nullptr, 0, kBig, "connections not yet logged on from one address (0: unlimited)"},
    {"unauth_start", Kind::integer, &HostSettings::unauth_start, nullptr, nullptr, nullptr, 0, kBig,
     "no longer used: a full pool puts out the connections that show least progress and queues the rest"},
    {"unauth_rate", Kind::integer, &HostSettings::unauth_rate, nullptr, nullptr, nullptr, 0, 100,
     "no longer used"},
    {"unauth_wait_max", Kind::integer, &HostSettings::unauth_wait_max, nullptr, nullptr, nullptr, 0,
     kBig, "connections waiting for a place when the pool is full, in all (more are refused)"},
    {"penalty_netblock_v4", Kind::integer, &HostSettings::penalty_netblock_v4, nullptr, nullptr,
     nullptr, 0, 32, "IPv4 prefix length: the addresses of one such network are one source for penalties"},
    {"penalty_netblock_v6", Kind::integer, &HostSettings::penalty_netblock_v6, nullptr, nullptr,
     nullptr, 0, 128, "IPv6 prefix length: the addresses of one such network are one source for penalties"},
    {"penalty_min", Kind::integer, &HostSettings::penalty_min, nullptr, nullptr, nullptr, 0, kBig,
     "seconds of penalty a source collects before its new connections are refused"},
    {"penalty_max", Kind::integer, &HostSettings::penalty_max, nullptr, nullptr, nullptr, 1, kBig,
     "the most seconds of penalty a source can collect"},
    {"penalty_timeout", Kind::integer, &HostSettings::penalty_timeout, nullptr, nullptr, nullptr, 0,
     kBig, "seconds of penalty for a login that times out (0: none)"},
    {"penalty_evicted", Kind::integer, &HostSettings::penalty_evicted, nullptr, nullptr, nullptr, 0,
     kBig, "seconds of penalty for a connection put out of the full pool for lack of progress (0: none)"},
    {"penalty_login_failed", Kind::integer, &HostSettings::penalty_login_failed, nullptr, nullptr,
     nullptr, 0, kBig, "seconds of penalty for a connection closed after login_attempts failed passwords (0: none)"},
    {"penalty_max_sources", Kind::integer, &HostSettings::penalty_max_sources, nullptr, nullptr,
     nullptr, 1, kBig, "sources whose penalties are remembered at once"},
    {"web_page_max", Kind::integer, &HostSettings::web_page_max, nullptr, nullptr, nullptr, 1, kBig,
     "HTTP connections fetching the browser page's files, in all"},
    {"web_page_per_address", Kind::integer, &HostSettings::web_page_per_address, nullptr, nullptr,
     nullptr, 0, kBig, "HTTP connections fetching the page's files from one address (0: unlimited)"},
    {"login_timeout", Kind::integer, &HostSettings::login_timeout, nullptr, nullptr, nullptr, 1,
     kBig, "seconds a caller has to log in"},
    {"signup_timeout", Kind::integer, &HostSettings::signup_timeout, nullptr, nullptr, nullptr, 1,
     kBig, "seconds a caller has to finish signing up after typing NEW"},
    {"login_attempts", Kind::integer, &HostSettings::login_attempts, nullptr, nullptr, nullptr, 1,
     100, "failed passwords before the connection is closed"},
    {"throttle_base_ms", Kind::integer, &HostSettings::throttle_base_ms, nullptr, nullptr, nullptr,
     0, 600000, "delay after a failed login, doubled per further failure"},
    {"throttle_max_ms", Kind::integer, &HostSettings::throttle_max_ms, nullptr, nullptr, nullptr, 0,
     3600000, "longest delay between login attempts"},
    {"throttle_window", Kind::integer, &HostSettings::throttle_window, nullptr, nullptr, nullptr, 1,
     kBig, "seconds after which failed logins are forgotten"},
    {"throttle_account_ceiling", Kind::integer, &HostSettings::throttle_account_ceiling, nullptr,
     nullptr, nullptr, 0, kBig,
     "failed logins of one account within throttle_window that slow its further failures (0: never)"},
    {"outbsz", Kind::integer, &HostSettings::outbsz, nullptr, nullptr, nullptr, host::kOutbszMin,
     host::kOutbszMax,
     "bytes of each line's output buffer"},
    {"output_soft_cap", Kind::integer, &HostSettings::output_soft_cap, nullptr, nullptr, nullptr,
     1024, kBig, "unsent bytes a slow reader may hold for output_soft_seconds"},
    {"output_soft_seconds", Kind::integer, &HostSettings::output_soft_seconds, nullptr, nullptr,
     nullptr, 1, kBig, "seconds a caller may stay over output_soft_cap"},
    {"output_hard_cap", Kind::integer, &HostSettings::output_hard_cap, nullptr, nullptr, nullptr,
     1024, kBig, "unsent bytes that disconnect a caller at once"},
    {"subneg_max", Kind::integer, &HostSettings::subneg_max, nullptr, nullptr, nullptr, 16, 65536,
     "longest telnet subnegotiation accepted (longer ones disconnect)"},
    {"argon2_memory_kib", Kind::integer, &HostSettings::argon2_memory_kib, nullptr, nullptr,
     nullptr, 8, 4194304, "argon2id memory per password hash, KiB"},
    {"argon2_iterations", Kind::integer, &HostSettings::argon2_iterations, nullptr, nullptr, nullptr,
     1, 100, "argon2id passes per password hash"},
    {"hash_threads", Kind::integer, &HostSettings::hash_threads, nullptr, nullptr, nullptr, 1, 64,
     "worker threads for password hashing"},
    {"audit_console", Kind::flag, nullptr, nullptr, nullptr, &HostSettings::audit_console, 0, 0,
     "copy the audit trail to the console (yes/no)"},
    {"audit_syslog", Kind::flag, nullptr, nullptr, nullptr, &HostSettings::audit_syslog, 0, 0,
     "also send every audit entry to syslog, faults as errors (yes/no)"},
    {"eight_bit", Kind::flag, nullptr, nullptr, nullptr, &HostSettings::eight_bit, 0, 0,
     "accept 8-bit characters from callers (yes/no)"},
    {"link", Kind::repeat, nullptr, nullptr, &HostSettings::links, nullptr, 0, 0,
     "a permanent chat channel and the IRC channel it shares, e.g. Main #murm-main (repeatable)"},
    {"irc_server", Kind::text, nullptr, &HostSettings::irc_server, nullptr, nullptr, 0, 0,
     "IRC server that carries the links (empty: no link)", true},
    {"irc_port", Kind::integer, &HostSettings::irc_port, nullptr, nullptr, nullptr, 1, 65535,
     "its port"},
    {"irc_tls", Kind::flag, nullptr, nullptr, nullptr, &HostSettings::irc_tls, 0, 0,
     "connect to it with TLS, its certificate checked against irc_server (yes/no)"},
    {"irc_nick", Kind::text, nullptr, &HostSettings::irc_nick, nullptr, nullptr, 0, 0,
     "nick of the link on the IRC network"},
    {"irc_password", Kind::text, nullptr, &HostSettings::irc_password, nullptr, nullptr, 0, 0,
     "password for the IRC server (settings file only; empty: none)", true},
    {"irc_rate", Kind::integer, &HostSettings::irc_rate, nullptr, nullptr, nullptr, 1, 20,
     "lines a second the link may send"},
    {"irc_timeout", Kind::integer, &HostSettings::irc_timeout, nullptr, nullptr, nullptr, 2, 3600,
     "seconds to register with the server, and of silence before reconnecting"},
    {"irc_boards", Kind::list, nullptr, nullptr, &HostSettings::irc_boards, nullptr, 0, 0,
     "other boards on the links: nick!user@host masks (* and ? wildcards) or nicks whose "
     "\"<name> text\" shows as name@nick; anyone else is an IRC user"},
    {"irc_oper", Kind::text, nullptr, &HostSettings::irc_oper, nullptr, nullptr, 0, 0,
     "name and password of an IRC operator the link logs in as to relax the server's flood limits "
     "(settings file only; empty: none)", true},
};

// Settings whose value is never rendered (--help) and never read from the
// command line, where other users of the machine could see it.
bool secret(const SettingDef& d) {
    // A further secret setting has to be added to this test: both the blank in render_value and
    // the refusal in build_settings hang on it.
    return d.text_field == &HostSettings::irc_password || d.text_field == &HostSettings::irc_oper;
}

namespace po = boost::program_options;

// Stands for '#' in a value while the library reads a settings line (it
// would take the rest of the line for a comment). A control byte: no
// setting's value has one.
constexpr char kHash = '\x1f';

// Strips white space at both ends and keeps it inside: "  a b " gives b = 2 and e = 5, so "a b".
// Text of blanks alone gives "", since the second loop stops once e meets b. The casts are needed
// because isspace is undefined for negative char values, which 8-bit characters can be.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// "idle-timeout" and "idle_timeout" name the same setting.
std::string normalise_key(std::string key) {
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

// The result points into the static table, so it stays valid for the whole run and callers may
// keep it. Null means an unknown name; "config" is one too, as it is an option of the command line
// and not a row.
const SettingDef* find_setting(const std::string& key) {
    const std::string k = normalise_key(key);
    for (const auto& d : kSettings)
        if (k == d.name) return &d;
    return nullptr;
}

// Items are trimmed and empty ones dropped, so "a, ,b," gives a and b, and "" gives an empty list.
// There is no quoting: an item cannot contain a comma.
std::vector<std::string> split_list(const std::string& v) {
    std::vector<std::string> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) {
        item = trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Gives the value as a user would write it, with one exception: a repeated setting is joined with
// commas like a list, but read back it would count as a single entry, because apply_def splits
// only Kind::list.
std::string render_value(const SettingDef& d, const HostSettings& s) {
    if (secret(d)) return "";
    switch (d.kind) {
    case Kind::integer: return std::to_string(s.*d.int_field);
    case Kind::text: return s.*d.text_field;
    case Kind::flag: return s.*d.flag_field ? "yes" : "no";
    case Kind::list:
    case Kind::repeat: {
        std::string out;
        for (const auto& item : s.*d.list_field) out += (out.empty() ? "" : ",") + item;
        return out;
    }
    }
    return "";
}

// The range as --help words it: port gives "0 to 65535", idle_timeout "0 or more".
std::string range_text(const SettingDef& d) {
    switch (d.kind) {
    case Kind::integer:
        return d.max == kBig ? std::to_string(d.min) + " or more"
                             : std::to_string(d.min) + " to " + std::to_string(d.max);
    case Kind::text: return d.may_be_empty ? "text, may be empty" : "text";
    case Kind::flag: return "yes or no";
    case Kind::list: return "comma-separated list";
    case Kind::repeat: return "text, one per line, repeatable";
    }
    return "";
}

// The value each kind of setting is read into by the library.
po::value_semantic* semantic(const SettingDef& d) {
    switch (d.kind) {
    // Read as long and not int, so that a number too big for the setting can still reach the range
    // check in apply_def. The any_cast there must name the same type as here.
    case Kind::integer: return po::value<long>();
    // A plain bool value, not a switch: the option needs its yes or no written out.
    case Kind::flag: return po::value<bool>();
    case Kind::text:
    case Kind::list:
    case Kind::repeat: break;
    }
    // Lists and repeated settings come through as one string too; apply_def does the splitting and
    // appending. The option the pointer is handed to takes ownership of it.
    return po::value<std::string>();
}

// Every setting as an option of the library, under its table name.
const po::options_description& setting_options() {
    // Built once, on the first call, and shared by the file reader, the command line and
    // apply_def, so all three accept the same names.
    static const po::options_description desc = [] {
        po::options_description d;
        for (const auto& def : kSettings) d.add_options()(def.name, semantic(def), def.help);
        return d;
    }();
    return desc;
}

// Worded for numbers and flags, the kinds whose text can fail to convert. For port and "70000" it
// gives: setting port: "70000" is not a number from 0 to 65535.
std::string bad_value(const SettingDef& d, const std::string& value) {
    std::string want = "yes or no";
    if (d.kind == Kind::integer)
        want = d.max == kBig ? "a number of at least " + std::to_string(d.min)
                             : "a number from " + std::to_string(d.min) + " to " + std::to_string(d.max);
    return std::string("setting ") + d.name + ": \"" + value + "\" is not " + want;
}

// One occurrence of a setting: the library converts the text to the
// setting's kind; the range is checked here.
bool apply_def(HostSettings& s, const SettingDef& d, const std::string& raw, std::string* error) {
    const std::string value = trim(raw);
    // Starts empty on every call. The library refuses to parse into a value that is already
    // filled, so this is what lets a setting occur twice, the later one replacing the earlier.
    boost::any parsed;
    if (d.kind == Kind::flag && value.empty()) {  // the library would take "" for yes
        *error = bad_value(d, value);
        return false;
    }
    // The false asks for an exact match of the name, not an abbreviation. Text that does not
    // convert as a whole, such as "12x" for a number, throws and becomes the bad_value message. Up
    // to here, and in every failing case below, the settings are left untouched.
    try {
        setting_options().find(d.name, false).semantic()->parse(parsed, {value}, true);
    } catch (const po::error&) {
        *error = bad_value(d, value);
        return false;
    }
    switch (d.kind) {
    case Kind::integer: {
        const long v = boost::any_cast<long>(parsed);
        if (v < d.min || v > d.max) {
            *error = bad_value(d, value);
            return false;
        }
        // The cast loses nothing as long as the row's range lies within int, which kBig sees to
        // for the open-ended settings.
        s.*d.int_field = static_cast<int>(v);
        return true;
    }
    case Kind::flag: s.*d.flag_field = boost::any_cast<bool>(parsed); return true;
    case Kind::text:
        // Text is taken from the trimmed value itself; the library's parse adds nothing for this
        // kind.
        if (value.empty() && !d.may_be_empty) {
            *error = std::string("setting ") + d.name + " may not be empty";
            return false;
        }
        s.*d.text_field = value;
        return true;
    // A list replaces the whole earlier list, defaults included, and an empty value clears it.
    // With modules=a,b in the file and --modules=c on the command line, only c is left.
    case Kind::list: {
        auto items = split_list(value);
        // Keys for new accounts are stored in upper case however they were typed; the other lists
        // keep their case, which matters for names such as module paths.
        if (d.list_field == &HostSettings::new_account_keys)
            for (auto& k : items)
                for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        s.*d.list_field = std::move(items);
        return true;
    }
    // Entries pile up across the file and the command line, on top of what the settings held
    // before, and no later occurrence can take one away. An empty one is refused, as it would add
    // a blank entry.
    case Kind::repeat:  // each occurrence adds one
        if (value.empty()) {
            *error = std::string("setting ") + d.name + " may not be empty";
            return false;
        }
        (s.*d.list_field).push_back(value);
        return true;
    }
    return false;
}

// "--idle-timeout=5" -> "--idle_timeout=5"; anything else as it is.
std::string normalise_option(const std::string& arg) {
    // A bare "--" and anything not starting with two dashes pass through unchanged, which covers a
    // value given as the next argument, such as my-host.
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) return arg;
    // Only the name is rewritten, as a value may need its dashes: in "--data-dir=/srv/my-data" the
    // '=' is at 10, so the 8 characters from 2 on become data_dir and the rest is appended as it
    // was.
    const auto eq = arg.find('=');
    return "--" + normalise_key(arg.substr(2, eq == std::string::npos ? eq : eq - 2)) +
           (eq == std::string::npos ? "" : arg.substr(eq));
}

}  // namespace

// Sets one setting by name, dashes or underscores. It does not check the rules between settings,
// so after a series of calls validate_settings is still to be run. On failure *error is written
// and the settings stay as they were; error must not be null.
bool apply_setting(HostSettings& s, const std::string& key, const std::string& raw,
                   std::string* error) {
    const SettingDef* d = find_setting(key);
    if (!d) {
        *error = "unknown setting \"" + key + "\"";
        return false;
    }
    return apply_def(s, *d, raw, error);
}

// Stops at the first fault, with the lines above it already applied: after false the settings are
// a mixture and should not be used. config_path is set only when the whole file was read.
bool load_settings_file(HostSettings& s, const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read settings file " + path;
        return false;
    }
    // Line by line, so that a fault names its line: the library's file
    // reader does the syntax (name = value, '#' comments) of each one.
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        const std::string where = path + ":" + std::to_string(lineno) + ": ";
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        // Each line gets a reader of its own, so a section header would have no effect on the
        // lines after it. It is refused here with a clear message instead.
        if (t[0] == '[') {
            *error = where + "sections are not used; expected name = value";
            return false;
        }
        // The first '=' splits the line, so a value may contain more of them. Finding it here also
        // keeps normalise_key to the name: "irc-server = my-host" must not become my_host.
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            *error = where + "expected name = value";
            return false;
        }
        // '#' starts a comment only at the start of a line: a value keeps
        // it (IRC channels), so it passes the library's reader as kHash.
        std::string value = t.substr(eq + 1);
        // For "link = Main #murm-main" the library would otherwise see only "Main". The mark is
        // turned back into '#' below, before apply_def stores the value.
        std::replace(value.begin(), value.end(), '#', kHash);
        std::istringstream one(normalise_key(trim(t.substr(0, eq))) + "=" + value);
        po::parsed_options parsed(nullptr);
        try {
            // The false makes an unregistered name throw unknown_option. The reader only splits
            // and checks the name; the value is still text afterwards and is converted in
            // apply_def.
            parsed = po::parse_config_file(one, setting_options(), false);
        } catch (const po::unknown_option& e) {
            *error = where + "unknown setting \"" + trim(t.substr(0, eq)) + "\"";
            return false;
        } catch (const po::error& e) {
            *error = where + e.what();
            return false;
        }
        for (const auto& opt : parsed.options) {
            const SettingDef* d = find_setting(opt.string_key);
            std::string why, v = opt.value.empty() ? "" : opt.value.front();
            std::replace(v.begin(), v.end(), kHash, '#');
            // apply_def leaves its reason in why, without the file and line, which are put in
            // front here.
            if (!d || !apply_def(s, *d, v, &why)) {
                *error = where + (d ? why : "unknown setting \"" + opt.string_key + "\"");
                return false;
            }
        }
    }
    s.config_path = path;
    return true;
}

// Expects the settings to hold the defaults on entry; the file overrides them and the command line
// overrides the file. Arguments that are not options go to rest in the order given. On false the
// settings may be partly changed, since the file can already have been applied.
bool build_settings(HostSettings& s, int argc, char** argv, int first,
                    std::vector<std::string>* rest, std::string* error) {
    std::vector<std::string> args;
    // Done before parsing because the library knows the options only under their table names, with
    // underscores.
    for (int i = first; i < argc; ++i) args.push_back(normalise_option(argv[i]));
    po::options_description options;
    options.add(setting_options());
    // Added to this set alone and not to the table, so a settings file cannot name a further
    // settings file.
    options.add_options()("config", po::value<std::string>(), "settings file");
    po::parsed_options parsed(nullptr);
    try {
        // Long options only (--name value, --name=value), never abbreviated;
        // anything else is left over for the caller.
        parsed = po::command_line_parser(args)
                     .options(options)
                     .style(po::command_line_style::allow_long | po::command_line_style::long_allow_adjacent |
                            po::command_line_style::long_allow_next)
                     .run();
    } catch (const po::unknown_option& e) {
        *error = "unknown option " + e.get_option_name();
        return false;
    } catch (const po::invalid_command_line_syntax& e) {
        *error = e.kind() == po::invalid_syntax::missing_parameter
                     ? "option " + e.get_option_name() + " needs a value"
                     : std::string(e.what());
        return false;
    } catch (const po::error& e) {
        *error = e.what();
        return false;
    }
    // The settings file comes before the command line's settings, and its
    // default place depends on --data-dir.
    std::vector<std::pair<const SettingDef*, std::string>> opts;
    std::string config;
    for (const auto& opt : parsed.options) {
        // With no positional options declared, the library returns stray arguments with an empty
        // key.
        if (opt.string_key.empty()) {  // not an option
            rest->insert(rest->end(), opt.value.begin(), opt.value.end());
            continue;
        }
        const std::string value = opt.value.empty() ? "" : opt.value.front();
        if (opt.string_key == "config") {
            config = value;
            continue;
        }
        // Never null: the parser has thrown on unknown names, abbreviations are off, and config
        // was dealt with above, so the key is a table name.
        const SettingDef* d = find_setting(opt.string_key);
        if (secret(*d)) {
            *error = "--" + opt.string_key + " is read from the settings file only";
            return false;
        }
        // Held back until the file is loaded; applied now, these values would be overwritten by
        // it.
        opts.emplace_back(d, value);
    }
    // Without --config the file is looked for in the data directory, and its absence is no error.
    // A file named with --config must be readable, or load_settings_file fails.
    if (config.empty()) {
        std::string dir = s.data_dir;
        // No break at a match: with --data-dir given twice the last one counts, as it does when
        // the options are applied below. A data_dir inside the file comes too late to affect where
        // the file is looked for.
        for (const auto& [d, v] : opts)
            if (d->text_field == &HostSettings::data_dir) dir = v;
        struct stat st {};
        const std::string candidate = dir + "/murmhost.conf";
        if (::stat(candidate.c_str(), &st) == 0) config = candidate;
    }
    if (!config.empty() && !load_settings_file(s, config, error)) return false;
    // With port = 2323 in the file and --port=4000 here, 4000 stands. A --link, in contrast, is
    // added to the file's links.
    for (const auto& [d, v] : opts)
        if (!apply_def(s, *d, v, error)) return false;
    return validate_settings(s, error);
}

// Holds the rules that span two settings. They cannot be checked as each value arrives, because a
// file may raise output_soft_cap on a line before the one that raises output_hard_cap. Only the
// first broken rule is reported.
bool validate_settings(const HostSettings& s, std::string* error) {
    if (s.output_soft_cap > s.output_hard_cap) {
        *error = "output_soft_cap must not exceed output_hard_cap";
        return false;
    }
    if (s.throttle_base_ms > s.throttle_max_ms) {
        *error = "throttle_base_ms must not exceed throttle_max_ms";
        return false;
    }
    if (s.modules.empty()) {
        *error = "no module to load";
        return false;
    }
    // One way only: an irc_server without links is accepted.
    if (!s.links.empty() && s.irc_server.empty()) {
        *error = "link settings need irc_server";
        return false;
    }
    // Compares two truth values, so it fails when exactly one of the pair is given; both or
    // neither pass.
    if (s.tls_cert.empty() != s.tls_key.empty()) {
        *error = "tls_cert and tls_key go together";
        return false;
    }
    return true;
}

// Copies the part of the settings the core needs. The values are taken as they stand, so this
// belongs after build_settings has succeeded.
host::Settings core_settings(const HostSettings& s) {
    host::Settings cs;
    cs.nterms = s.nterms;
    cs.data_dir = s.data_dir;
    cs.module_dir = s.module_dir;
    cs.outbsz = s.outbsz;
    cs.catalogue = host::default_catalogue();
    cs.audit_to_console = s.audit_console;
    cs.audit_to_syslog = s.audit_syslog;
    // 255 has all eight low bits set, 127 all but the highest, so the flag decides about
    // characters above 127.
    cs.eurmsk = s.eight_bit ? 255 : 127;
    return cs;
}

// A plain name becomes a path under module_dir: chat with /opt/m gives /opt/m/libchat.so.
// module_dir must be filled in by then, as an empty one would give /libchat.so, at the root of the
// file system.
std::vector<ModuleSpec> module_specs(const HostSettings& s) {
    std::vector<ModuleSpec> out;
    for (const auto& m : s.modules) {
        // Splits at the first colon, so a path may contain colons but a module name may not.
        const auto colon = m.find(':');
        if (colon == std::string::npos)
            out.push_back({m, s.module_dir + "/lib" + m + ".so"});
        else
            out.push_back({m.substr(0, colon), m.substr(colon + 1)});
    }
    return out;
}

// Uses a description of its own, not setting_options, because every value is declared as text
// here: that way each default can be shown as render_value writes it, yes instead of 1 for a flag.
std::string settings_help(const HostSettings& defaults) {
    // The library lays the list out: name, default, then the meaning and the range.
    po::options_description help("", 100, 50);
    for (const auto& d : kSettings) {
        const std::string def = render_value(d, defaults);
        auto* v = po::value<std::string>()->value_name(d.kind == Kind::integer ? "N"
                                                       : d.kind == Kind::flag  ? "yes|no"
                                                       : d.kind == Kind::list  ? "LIST"
                                                       : d.kind == Kind::repeat ? "TEXT..."
                                                                               : "TEXT");
        // The second argument is what is printed. The library prints no default at all when that
        // text is empty, so an empty one is spelled as two quotes; the secret settings show the
        // same.
        v->default_value(def, def.empty() ? "\"\"" : def);
        // The library copies the description during the call, so passing a pointer into a
        // temporary string is fine.
        help.add_options()(d.name, v, (std::string(d.help) + "; " + range_text(d)).c_str());
    }
    std::ostringstream out;
    out << help;
    return out.str();
}

std::vector<std::string> setting_names() {
    std::vector<std::string> out;
    for (const auto& d : kSettings) out.emplace_back(d.name);
    return out;
}

// An unknown name, a secret setting and a setting that is really empty all give "", so the result
// cannot tell them apart.
std::string setting_text(const HostSettings& s, const std::string& name) {
    const SettingDef* d = find_setting(name);
    return d ? render_value(*d, s) : "";
}

// Prefers a modules directory beside the program and otherwise takes the installed place relative
// to it: /usr/bin/host with ../lib/murmelan gives /usr/lib/murmelan. The second path is not
// checked for existence.
std::string default_module_dir(const std::string& exe, const std::string& installed) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(exe).parent_path();
    std::error_code ec;
    // With ec passed, a directory that is missing or cannot be examined counts as absent instead
    // of throwing.
    if (fs::is_directory(dir / "modules", ec)) return (dir / "modules").string();
    // Folds the ".." by text alone, without looking at the disk or following symbolic links.
    return (dir / installed).lexically_normal().string();
}

}  // namespace murm::net
