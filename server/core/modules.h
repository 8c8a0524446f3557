// Module loading: the checks a library must pass before its start-up
// routine runs.
#pragma once

#include <string>

namespace murm::host::detail {

// Decides whether a library's exported symbols make it a module for this
// host: `api` is its _api__<name> (null when missing), `init` its
// _init__<name>. False with the reason when it is refused.
bool check_module_entry(const std::string& name, const int* api, void (*init)(void), std::string* reason);

// Loads a library and runs its start-up routine (Core::load_module).
bool load_library(const std::string& path, const std::string& name, std::string* error);
void unload_libraries();     // dlclose every loaded library, newest first
void reset_module_table();   // module[0] = the host menu, nothing else registered
void clear_module_table();   // no modules at all (the core is stopped)

// True when `name` can be part of a symbol name (_init__<name>).
bool valid_module_name(const std::string& name);

}  // namespace murm::host::detail
