// The host server's settings: embedded defaults, a `name = value` settings
// file, and command-line overrides (--name value or --name=value), applied in
// that order. Both are read with Boost.Program_options from the one table of
// settings in settings.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/core/host_core.h"

namespace murm::net {

// A module to load at start-up.
struct ModuleSpec {
    std::string name;  // as in _init__<name>
    std::string path;  // the shared library
};

struct HostSettings {
    std::string listen_address = "127.0.0.1";  // address to accept callers on
    int port = 2323;                           // 0: any free port (written to <data>/murmhost.port)
    int ssh_port = 2222;                       // SSH; 0 off, -1 any free port (in the port file)
    int web_port = 8080;                       // browser terminal; 0 off, -1 any free port
    std::string tls_cert;                      // PEM certificate chain: the web terminal on HTTPS
    std::string tls_key;                       // its PEM private key
    std::string web_dir;                       // the page and the terminal's script files
    int web_message_max = 4096;                // largest WebSocket message accepted, bytes
    int web_ping_seconds = 30;                 // a browser silent this long is pinged, then cut off
    std::vector<std::string> web_origins;      // the page's public origins; empty: listen address and loopback
    int nterms = 32;                           // lines, 1..256
    std::string data_dir = "./data";           // record files, audit trail, credentials
    std::string module_dir;                    // shipped module libraries and their files; empty: found beside the binary
    std::vector<std::string> modules = {"murmelan"};  // names, or name:path
    std::vector<std::string> new_account_keys = {"NORMAL"};  // keys a new account gets
    int idle_timeout = 1800;         // seconds without input before a caller is cut off; 0 off
    int max_per_address = 8;         // connections from one address at once; 0 unlimited
    std::vector<std::string> exempt_addresses;  // addresses without the per-address and sign-up limits
    int signups_per_address = 3;     // new accounts from one address within signup_window; 0 unlimited
    int signup_window = 3600;        // seconds over which signups_per_address counts
    int unauth_max = 64;             // connections not yet logged on, in all
    int unauth_per_address = 4;      // of those from one address; 0 unlimited
    int unauth_start = 32;           // no longer used (a full pool puts out the least progress and queues)
    int unauth_rate = 30;            // no longer used
    // Admission: the queue behind a full pool, the penalties of sources whose
    // connections time out, are put out of the pool or fail passwords, and
    // the page's own HTTP connections, which are not callers.
    int unauth_wait_max = 256;       // connections waiting for a place in the pool, in all
    int penalty_netblock_v4 = 24;    // IPv4 addresses in one such network count as one source
    int penalty_netblock_v6 = 64;    // the same for IPv6
    int penalty_min = 15;            // seconds of penalty a source collects before it is refused
    int penalty_max = 600;           // the most seconds of penalty a source can collect
    int penalty_timeout = 10;        // seconds added for a login that times out
    int penalty_evicted = 5;         // seconds added for a connection put out of the pool
    int penalty_login_failed = 10;   // seconds added for a connection closed after failed logins
    int penalty_max_sources = 65536; // sources remembered at once
    int web_page_max = 512;          // HTTP connections for the page's files, in all (then the oldest goes)
    int web_page_per_address = 16;   // of those from one address
    int login_timeout = 60;          // seconds from connecting to being logged in
    int signup_timeout = 300;        // seconds to complete a sign-up once NEW is typed
    int login_attempts = 3;          // failed passwords before the connection is closed
    int throttle_base_ms = 1000;     // delay after the first failure; doubles per failure
    int throttle_max_ms = 30000;     // longest delay
    int throttle_window = 900;       // seconds after which failures are forgotten
    int throttle_account_ceiling = 100;  // failures of one account before its own delay; 0 never
    int outbsz = 16384;              // bytes of each line's output buffer in the core
    int output_soft_cap = 65536;     // unsent bytes a slow reader may hold for a while
    int output_soft_seconds = 60;    // how long he may stay over the soft cap
    int output_hard_cap = 1048576;   // unsent bytes that disconnect at once
    int subneg_max = 256;            // longest telnet subnegotiation accepted
    int argon2_memory_kib = 19456;   // argon2id memory per hash (19 MiB)
    int argon2_iterations = 2;       // argon2id passes
    int hash_threads = 2;            // worker threads that hash passwords
    bool audit_console = true;       // copy the audit trail to the console
    bool audit_syslog = false;       // also send the audit trail to syslog
    bool eight_bit = false;          // accept 8-bit characters from callers (eurmsk 255)
    std::vector<std::string> links;  // "<chat channel> <#irc-channel>", one per link setting
    std::string irc_server;          // IRC server of the links (empty: no link)
    int irc_port = 6667;             // its port
    bool irc_tls = false;            // TLS to it, its certificate checked
    std::string irc_nick = "murmelan";  // nick of the link (others tried when it is taken)
    std::string irc_password;        // PASS to the server; settings file only, never logged or shown
    int irc_rate = 2;                // lines a second the link may send
    int irc_timeout = 120;           // seconds to register, and of server silence before reconnecting
    std::vector<std::string> irc_boards;  // nicks or nick!user@host masks that speak for other boards' callers
    std::string irc_oper;            // "name password" of an IRC operator the link logs in as; settings file only
    std::string config_path;         // the settings file read (empty: none)
};

// Applies one `name = value` setting. False with a reason for an unknown name
// or a bad value (not of its kind, or out of its range).
bool apply_setting(HostSettings& s, const std::string& key, const std::string& value,
                   std::string* error);

// Reads a settings file: `name = value` lines; blank lines and lines that
// start with '#' are skipped (a '#' inside a value is part of it). False with "file:line: reason" at the first bad
// line (nothing after it is applied).
bool load_settings_file(HostSettings& s, const std::string& path, std::string* error);

// Builds the settings from defaults, the settings file (--config PATH, else
// <data dir>/murmhost.conf when it exists) and the command-line options in
// argv[first..argc). Anything that is not an option is returned in `rest`.
bool build_settings(HostSettings& s, int argc, char** argv, int first,
                    std::vector<std::string>* rest, std::string* error);

// Checks ranges that depend on more than one setting.
bool validate_settings(const HostSettings& s, std::string* error);

// The host core's settings from these: the one place they are made, for the
// server and the admin tool alike.
host::Settings core_settings(const HostSettings& s);

// Resolves the module list against module_dir.
std::vector<ModuleSpec> module_specs(const HostSettings& s);

// Every setting with its default (from `defaults`), its range and meaning.
std::string settings_help(const HostSettings& defaults);

// The names of every setting, in the table's order.
std::vector<std::string> setting_names();

// A setting's value in `s` as the settings file writes it ("" when unknown).
std::string setting_text(const HostSettings& s, const std::string& name);

// The module directory of a host whose program is `exe`: the build's
// "modules" beside it when that exists, else `installed` (relative to the
// program's directory, e.g. "../lib/murmelan").
std::string default_module_dir(const std::string& exe, const std::string& installed);

}  // namespace murm::net
