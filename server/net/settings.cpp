// Settings: one table of every setting with its range and meaning; the file
// reader, the command-line reader and --help all work from it.
#include "server/net/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace murm::net {
namespace {

enum class Kind { integer, text, list, flag, repeat };

struct SettingDef {
    const char* name;                              // key in the file, --name on the command line
    Kind kind;                                     // how the value is read
    int HostSettings::*int_field;                  // Kind::integer
    std::string HostSettings::*text_field;         // Kind::text
    std::vector<std::string> HostSettings::*list_field;  // Kind::list (comma-separated), Kind::repeat (one per setting)
    bool HostSettings::*flag_field;                // Kind::flag (yes/no)
    long min;                                      // integer range
    long max;
    const char* help;                              // one-line meaning
};

constexpr long kBig = INT_MAX;

const SettingDef kSettings[] = {
    {"listen", Kind::text, nullptr, &HostSettings::listen_address, nullptr, nullptr, 0, 0,
     "address to accept callers on"},
    {"port", Kind::integer, &HostSettings::port, nullptr, nullptr, nullptr, 0, 65535,
     "TCP port (0: any free port, written to <data_dir>/murmhost.port)"},
    {"nterms", Kind::integer, &HostSettings::nterms, nullptr, nullptr, nullptr, 1, 256,
     "number of lines"},
    {"data_dir", Kind::text, nullptr, &HostSettings::data_dir, nullptr, nullptr, 0, 0,
     "data directory (record files, audit trail, credentials)"},
    {"module_dir", Kind::text, nullptr, &HostSettings::module_dir, nullptr, nullptr, 0, 0,
     "where module libraries and their shipped files are"},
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
     "connections not yet logged on from which new ones are refused at random"},
    {"unauth_rate", Kind::integer, &HostSettings::unauth_rate, nullptr, nullptr, nullptr, 0, 100,
     "percent refused at unauth_start, rising to 100 at unauth_max"},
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
    {"outbsz", Kind::integer, &HostSettings::outbsz, nullptr, nullptr, nullptr, 2048, 1048576,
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
    {"eight_bit", Kind::flag, nullptr, nullptr, nullptr, &HostSettings::eight_bit, 0, 0,
     "accept 8-bit characters from callers (yes/no)"},
    {"link", Kind::repeat, nullptr, nullptr, &HostSettings::links, nullptr, 0, 0,
     "a permanent chat channel and the IRC channel it shares, e.g. Main #murm-main (repeatable)"},
    {"irc_server", Kind::text, nullptr, &HostSettings::irc_server, nullptr, nullptr, 0, 0,
     "IRC server that carries the links"},
    {"irc_port", Kind::integer, &HostSettings::irc_port, nullptr, nullptr, nullptr, 1, 65535,
     "its port"},
    {"irc_tls", Kind::flag, nullptr, nullptr, nullptr, &HostSettings::irc_tls, 0, 0,
     "connect to it with TLS, its certificate checked against irc_server (yes/no)"},
    {"irc_nick", Kind::text, nullptr, &HostSettings::irc_nick, nullptr, nullptr, 0, 0,
     "nick of the link on the IRC network"},
    {"irc_password", Kind::text, nullptr, &HostSettings::irc_password, nullptr, nullptr, 0, 0,
     "password for the IRC server (settings file only)"},
    {"irc_rate", Kind::integer, &HostSettings::irc_rate, nullptr, nullptr, nullptr, 1, 20,
     "lines a second the link may send"},
    {"irc_timeout", Kind::integer, &HostSettings::irc_timeout, nullptr, nullptr, nullptr, 2, 3600,
     "seconds to register with the server, and of silence before reconnecting"},
};

// Settings whose value is never rendered (--help) and never read from the
// command line, where other users of the machine could see it.
bool secret(const SettingDef& d) { return d.text_field == &HostSettings::irc_password; }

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

const SettingDef* find_setting(const std::string& key) {
    const std::string k = normalise_key(key);
    for (const auto& d : kSettings)
        if (k == d.name) return &d;
    return nullptr;
}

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

std::string render_default(const SettingDef& d, const HostSettings& s) {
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

}  // namespace

bool apply_setting(HostSettings& s, const std::string& key, const std::string& raw,
                   std::string* error) {
    const SettingDef* d = find_setting(key);
    if (!d) {
        *error = "unknown setting \"" + key + "\"";
        return false;
    }
    const std::string value = trim(raw);
    switch (d->kind) {
    case Kind::integer: {
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno == ERANGE || v < d->min || v > d->max) {
            *error = std::string("setting ") + d->name + ": \"" + value + "\" is not a number from " +
                     std::to_string(d->min) + " to " + std::to_string(d->max);
            return false;
        }
        s.*d->int_field = static_cast<int>(v);
        return true;
    }
    case Kind::text:
        if (value.empty()) {
            *error = std::string("setting ") + d->name + " may not be empty";
            return false;
        }
        s.*d->text_field = value;
        return true;
    case Kind::list: {
        auto items = split_list(value);
        if (d->list_field == &HostSettings::new_account_keys)
            for (auto& k : items)
                for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        s.*d->list_field = std::move(items);
        return true;
    }
    case Kind::repeat:
        if (value.empty()) {
            *error = std::string("setting ") + d->name + " may not be empty";
            return false;
        }
        (s.*d->list_field).push_back(value);
        return true;
    case Kind::flag: {
        std::string v = value;
        for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (v == "yes" || v == "true" || v == "on" || v == "1") {
            s.*d->flag_field = true;
        } else if (v == "no" || v == "false" || v == "off" || v == "0") {
            s.*d->flag_field = false;
        } else {
            *error = std::string("setting ") + d->name + ": \"" + value + "\" is not yes or no";
            return false;
        }
        return true;
    }
    }
    return false;
}

bool load_settings_file(HostSettings& s, const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read settings file " + path;
        return false;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            *error = path + ":" + std::to_string(lineno) + ": expected key = value";
            return false;
        }
        std::string why;
        if (!apply_setting(s, trim(t.substr(0, eq)), t.substr(eq + 1), &why)) {
            *error = path + ":" + std::to_string(lineno) + ": " + why;
            return false;
        }
    }
    s.config_path = path;
    return true;
}

bool build_settings(HostSettings& s, int argc, char** argv, int first,
                    std::vector<std::string>* rest, std::string* error) {
    // Collect the options first: the settings file comes before them, and its
    // default place depends on --data-dir.
    std::vector<std::pair<std::string, std::string>> opts;
    std::string config;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0 || a.size() == 2) {
            rest->push_back(a);
            continue;
        }
        std::string key = a.substr(2), value;
        const auto eq = key.find('=');
        if (eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = "option " + a + " needs a value";
            return false;
        }
        if (normalise_key(key) == "config") {
            config = value;
        } else {
            const SettingDef* d = find_setting(key);
            if (!d) {
                *error = "unknown option --" + key;
                return false;
            }
            if (secret(*d)) {
                *error = "--" + key + " is read from the settings file only";
                return false;
            }
            opts.emplace_back(key, value);
        }
    }
    if (config.empty()) {
        std::string dir = s.data_dir;
        for (const auto& [k, v] : opts)
            if (normalise_key(k) == "data_dir") dir = v;
        struct stat st {};
        const std::string candidate = dir + "/murmhost.conf";
        if (::stat(candidate.c_str(), &st) == 0) config = candidate;
    }
    if (!config.empty() && !load_settings_file(s, config, error)) return false;
    for (const auto& [k, v] : opts)
        if (!apply_setting(s, k, v, error)) return false;
    return validate_settings(s, error);
}

bool validate_settings(const HostSettings& s, std::string* error) {
    if (s.output_soft_cap > s.output_hard_cap) {
        *error = "output_soft_cap must not exceed output_hard_cap";
        return false;
    }
    if (s.throttle_base_ms > s.throttle_max_ms) {
        *error = "throttle_base_ms must not exceed throttle_max_ms";
        return false;
    }
    if (s.unauth_start > s.unauth_max) {
        *error = "unauth_start must not exceed unauth_max";
        return false;
    }
    if (s.modules.empty()) {
        *error = "no module to load";
        return false;
    }
    if (!s.links.empty() && s.irc_server.empty()) {
        *error = "link settings need irc_server";
        return false;
    }
    return true;
}

std::vector<ModuleSpec> module_specs(const HostSettings& s) {
    std::vector<ModuleSpec> out;
    for (const auto& m : s.modules) {
        const auto colon = m.find(':');
        if (colon == std::string::npos)
            out.push_back({m, s.module_dir + "/lib" + m + ".so"});
        else
            out.push_back({m.substr(0, colon), m.substr(colon + 1)});
    }
    return out;
}

std::string settings_help(const HostSettings& defaults) {
    std::string out;
    for (const auto& d : kSettings) {
        std::string line = "  --" + std::string(d.name);
        const std::string def = render_default(d, defaults);
        if (!def.empty()) line += " (" + def + ")";
        if (line.size() < 34) line.resize(34, ' ');
        out += line + " " + d.help + "\n";
    }
    return out;
}

}  // namespace murm::net
