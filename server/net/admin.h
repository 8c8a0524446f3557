// Account administration shared by the command-line tool (murmhost admin ...)
// and the sysop commands of the host menu: one table of commands, parsed
// into a request, then applied. A request that sets a password carries a
// fresh random one; its hash is made by the caller (the host does it on a
// worker thread) and handed to apply_admin.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/net/accounts.h"
#include "server/net/password.h"

namespace murm::net {

enum class AdminVerb { list, show, create, passwd, grant, revoke, set_flag, remove };

struct AdminRequest {
    AdminVerb verb = AdminVerb::list;
    std::string userid;     // the account concerned
    std::string key;        // grant/revoke: key name
    uint16_t flag = 0;      // set_flag: USR_OPERATOR or USR_INVISIBLE
    bool flag_on = false;   // set_flag: set or clear
    char sex = 'M';         // create
    int age = 0;            // create
    bool ansi = true;       // create
    std::string password;   // create/passwd: the new password (random)
    bool needs_hash() const { return verb == AdminVerb::create || verb == AdminVerb::passwd; }
};

// Where the commands act besides the stores: the running host's lines.
struct AdminContext {
    Accounts& accounts;
    std::vector<std::string> new_account_keys;                 // keys a created account gets
    std::function<int(const std::string& userid)> line_of;     // line the user is on, -1 none
    std::function<void(int line, const std::string& userid)> refresh;  // keys or flags changed
    std::function<std::string(int line)> transport_on;         // how the caller on a line came ("ssh")
};

// Parses the words of a command ("grant Bob SYSOP"). False with a reason
// (or the usage text) when it is not a command.
bool parse_admin(const std::vector<std::string>& words, AdminRequest* out, std::string* error);

// Applies a parsed request. `hash` is the hash of req.password for requests
// that need one. Returns the text to show (lines end with "\n"); `ok` tells
// whether it succeeded.
std::string apply_admin(AdminContext& ctx, const AdminRequest& req, const std::string& hash,
                        bool* ok);

// The commands with their arguments, one per line.
std::string admin_usage();

// Splits a line into blank-separated words.
std::vector<std::string> split_words(const std::string& line);

// On first start (no account holds the key SYSOP): creates "Sysop" with the
// keys SYSOP and NORMAL and the operator bit and a random password, which is
// written to <data_dir>/sysop-password.txt (owner-only) and returned in
// *password. False with a reason when it cannot; true and an empty password
// when a sysop exists already.
bool ensure_sysop(Accounts& accounts, const HashParams& params, const std::string& data_dir,
                  std::string* password, std::string* error);

}  // namespace murm::net
