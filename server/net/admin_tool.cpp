// The admin tool: starts the host core on the data directory without serving
// anybody, applies one command, stops. Modules are loaded only to delete an
// account, so that each can run its delete-account routine.
#include "server/net/admin_tool.h"

#include <iostream>

#include "server/core/host_core.h"
#include "server/net/accounts.h"
#include "server/net/admin.h"
#include "server/net/audit.h"
#include "server/net/auth_store.h"
#include "server/net/datadir.h"
#include "server/net/password.h"

namespace murm::net {

// Each step returns at its first failure, with 2 when the words do not parse and 1 for what goes
// wrong later. Parsing comes first, so a mistyped command ends before the directory is locked or a
// database opened.
int run_admin_tool(const HostSettings& settings, const std::vector<std::string>& words) {
    AdminRequest req;
    std::string error;
    if (!parse_admin(words, &req, &error)) {
        std::cerr << error;
        return 2;
    }
    if (!init_crypto()) {
        std::cerr << "murmhost admin: libsodium cannot be initialised\n";
        return 1;
    }
    DataDirLock lock;
    if (!lock.acquire(settings.data_dir, &error)) {
        std::cerr << "murmhost admin: " << error << "; stop it first, or use /admin in its menu.\n";
        return 1;
    }
    AuthStore store;
    if (!store.open(auth_db_path(settings.data_dir), &error)) {
        std::cerr << "murmhost admin: " << error << "\n";
        return 1;
    }
    host::Settings cs = core_settings(settings);
    cs.audit_to_console = false;  // the console shows the command's own result
    host::Core& core = host::Core::instance();
    if (!core.start(cs, &error)) {
        std::cerr << "murmhost admin: " << error << "\n";
        return 1;
    }
    if (!store.notice().empty()) audit("Host: credentials database", store.notice());
    int rc = 0;
    if (req.verb == AdminVerb::remove) {
        // Accounts::remove commits the deletion before the modules' routines run, so a module that
        // does not load has to stop the command here. The loop goes on after a failure, and one
        // run names each module that fails.
        for (const auto& m : module_specs(settings)) {
            std::string why;
            if (!core.load_module(m.path, m.name, &why)) {
                std::cerr << "murmhost admin: cannot load module " << m.name << ": " << why
                          << "; the account is not deleted.\n";
                rc = 1;
            }
        }
    }
    if (rc == 0) {
        Accounts accounts(store);
        // Nobody is on a line here, so the callbacks stay empty; calling an empty std::function
        // throws, so apply_admin must test them first.
        AdminContext ctx{accounts, settings.new_account_keys, nullptr, nullptr};
        std::string hash;
        if (req.needs_hash())
            hash = hash_password(req.password,
                                 hash_params(settings.argon2_memory_kib, settings.argon2_iterations));
        bool ok = false;
        std::cout << apply_admin(ctx, req, hash, &ok);
        rc = ok ? 0 : 1;
        // Written for a failed command too, with the command word alone and not its arguments.
        audit("Host: admin tool", words[0]);
    }
    // Also reached when a module did not load, with rc already 1.
    core.stop();
    store.close();
    return rc;
}

}  // namespace murm::net
