// Modules: loading libraries, the registration services a module calls at
// start-up (register_module, gmdnam, globalcmd, register_textvar) and the
// module table.
#include "server/core/modules.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "server/core/state.h"

namespace murm::host::detail {

// The explicit ASCII ranges keep the answer independent of the locale, which isalnum would not.
bool valid_module_name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The null test on api must come before the version is read through it. The reason is written only
// on refusal and must not be null.
bool check_module_entry(const std::string& name, const int* api, void (*init)(void), std::string* reason) {
    if (api == nullptr) {
        *reason = "no _api__" + name + " symbol: not a module for this host";
        return false;
    }
    if (*api != HOST_API_VERSION) {
        *reason = "built for host interface version " + std::to_string(*api) + ", this host has version " +
                  std::to_string(HOST_API_VERSION);
        return false;
    }
    if (init == nullptr) {
        *reason = "no start-up routine _init__" + name;
        return false;
    }
    return true;
}

namespace {

// Trims blanks at both ends.
std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    // Some character is not blank at this point, so the search cannot fail. For "  ab " b is 2 and
    // e is 3, which gives "ab".
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Hands the text to g.owned_texts, so the pointer outlives the local string it came from. The
// container must not relocate its strings as it grows, since a short string keeps its characters
// inside itself.
const char* keep_text(std::string s) {
    g.owned_texts.push_back(std::move(s));
    return g.owned_texts.back().c_str();
}

}  // namespace

// Loads one module library; see Core::load_module.
bool load_library(const std::string& path, const std::string& name, std::string* error) {
    // Each refusal is audited here; the false it returns lets a check end the load in one
    // statement.
    auto refuse = [&](const std::string& why) {
        audit("Host: module refused", name + " (" + path + "): " + why);
        if (error != nullptr) *error = why;
        return false;
    };
    // These checks come before dlopen because opening a library already runs its static
    // constructors.
    if (!g.running) return refuse("the host is not running");
    if (!valid_module_name(name)) return refuse("the module name may hold only letters, digits and '_'");
    for (const auto& m : g.libraries)
        if (m.name == name) return refuse("a module of that name is loaded already");
    // RTLD_NOW makes a missing symbol fail here instead of in the middle of a later call.
    // RTLD_LOCAL keeps one module's symbols from satisfying another's, so two modules may export
    // the same name.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* e = dlerror();
        return refuse(std::string("cannot load the library: ") + (e != nullptr ? e : "unknown error"));
    }
    const int* api = static_cast<const int*>(dlsym(h, ("_api__" + name).c_str()));
    void* init_sym = dlsym(h, ("_init__" + name).c_str());
    void (*init)(void) = nullptr;
    static_assert(sizeof init == sizeof init_sym);
    // dlsym returns an object pointer; copying the bytes avoids a cast to a function pointer,
    // which C++ supports only conditionally.
    std::memcpy(&init, &init_sym, sizeof init);
    std::string why;
    if (!check_module_entry(name, api, init, &why)) {
        // The start-up routine has not run yet, so nothing registered can point into the library
        // being closed.
        dlclose(h);
        return refuse(why);
    }
    g.libraries.push_back({name, path, h});
    // The difference after init() is the number of records it registered: 2 before and 3 after is
    // reported as 1 module record.
    int before = nmods;
    {
        // Start-up runs with no current line. The block ends the guard, and so flushes output and
        // lowers the depth, before finish_event is called.
        ModuleCall call(-1);
        init();
    }
    finish_event();
    audit("Host: module loaded", name + " from " + path + " (" + std::to_string(nmods - before) +
                                     " module record" + (nmods - before == 1 ? "" : "s") + ")");
    return true;
}

// Records and routines registered by a library live inside it, so none of them may be used once
// its handle is closed.
void unload_libraries() {
    for (auto it = g.libraries.rbegin(); it != g.libraries.rend(); ++it) dlclose(it->handle);
    g.libraries.clear();
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

namespace {
// It needs no routines: dispatch_line sends input for module 0 to the front end before it looks at
// the table.
module_rec host_menu = {"Main Menu", nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr};
}  // namespace

namespace murm::host::detail {
void reset_module_table() {
    for (auto& m : ::module) m = nullptr;
    ::module[0] = &host_menu;
    nmods = 1;
    g.global_commands.clear();
    g.textvars.clear();
}
void clear_module_table() {
    for (auto& m : ::module) m = nullptr;
    nmods = 0;
    g.global_commands.clear();
    g.textvars.clear();
}
}  // namespace murm::host::detail

extern "C" {

module_rec* module[HOST_MAX_MODULES];
int nmods = 0;

// Stores the pointer, not a copy, so the record must stay alive while it is in the table. The
// value returned is the module number, and -1 means refused.
int register_module(module_rec* rec) {
    if (rec == nullptr) {
        audit("Host: module refused", "register_module without a record");
        return -1;
    }
    if (nmods >= HOST_MAX_MODULES) {
        // The description may lack its terminator until the line further down sets one, so its
        // length is bounded by the array.
        audit("Host: module refused", std::string(rec->descrp, strnlen(rec->descrp, sizeof rec->descrp)) +
                                          ": the module table is full");
        return -1;
    }
    rec->descrp[sizeof rec->descrp - 1] = '\0';
    ::module[nmods] = rec;
    return nmods++;
}

// Falls back to the name up to its first dot, so CHAT.MDF without a usable file gives "CHAT".
// Every path returns kept text, never null.
const char* gmdnam(const char* mdf_name) {
    std::string n = mdf_name != nullptr ? mdf_name : "";
    std::string stem = n.substr(0, n.find('.'));
    if (!plain_file_name(n)) {
        audit("Host: module definition", "refused the name \"" + n + "\": not a plain file name");
        return keep_text(stem);
    }
    std::filesystem::path p = std::filesystem::path(g.settings.module_dir) / n;
    std::ifstream in(p);
    if (!in) {
        audit("Host: module definition", p.string() + " not found; using \"" + stem + "\"");
        return keep_text(stem);
    }
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        std::size_t colon = t.find(':');
        if (colon == std::string::npos) continue;
        // The first match wins, in any letter case, and only the first colon splits: "description:
        // Chat: Main" gives "Chat: Main".
        if (upper(trimmed(t.substr(0, colon))) == "DESCRIPTION") return keep_text(trimmed(t.substr(colon + 1)));
    }
    audit("Host: module definition", p.string() + " has no Description line; using \"" + stem + "\"");
    return keep_text(stem);
}

// dispatch_line offers input in the order of registration, so an earlier routine can take a line
// before a later one sees it.
void globalcmd(int (*routine)(void)) {
    if (routine != nullptr) g.global_commands.push_back(routine);
}

void register_textvar(const char* name, const char* (*routine)(void)) {
    if (name == nullptr || *name == '\0' || routine == nullptr) {
        audit("Host: text variable", "register_textvar without a name or routine");
        return;
    }
    // The upper-case key makes names differing only in case the same variable; a later
    // registration replaces the earlier one.
    g.textvars[upper(name)] = routine;
}

}  // extern "C"
