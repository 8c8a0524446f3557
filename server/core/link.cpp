// The link service of host/link.h: the module's routine for what arrives on
// a link, and link_say, which hands what a caller said to the front end's
// link (the server's IRC link, or a test).
#include <cstring>

#include "server/core/state.h"

namespace murm::host {

using namespace detail;

namespace {

// Names and texts reach the module cut to the sizes host/link.h promises.
std::string cut(const std::string& s, std::size_t max) { return s.size() <= max ? s : s.substr(0, max); }

}  // namespace

int Core::link_arrived(int kind, int slot, const std::string& name, const std::string& text) {
    if (!g.running || g.link_routine == nullptr) return -1;
    const std::string n = cut(name, LINK_NAME_MAX);
    const std::string t = cut(text, LINK_TEXT_MAX);
    int result = 0;
    {
        ModuleCall call(-1);
        result = g.link_routine(kind, slot, n.c_str(), t.c_str());
    }
    pump();
    return result;
}

bool Core::link_registered() const { return g.link_routine != nullptr; }

void Core::set_link_out(LinkOut out) { g.link_out = std::move(out); }

}  // namespace murm::host

using namespace murm::host::detail;

extern "C" {

void link_register(host_link_routine routine) { g.link_routine = routine; }

int link_say(int slot, const char* name, const char* text, int kind) {
    if (!g.link_out || name == nullptr || text == nullptr) return 0;
    if (kind != LINK_TALK && kind != LINK_ACTION) {
        audit("Host: link", "link_say with kind " + std::to_string(kind) + " ignored");
        return 0;
    }
    return g.link_out(slot, std::string(name, strnlen(name, LINK_NAME_MAX)),
                      std::string(text, strnlen(text, 4 * LINK_TEXT_MAX)), kind);
}

}  // extern "C"
