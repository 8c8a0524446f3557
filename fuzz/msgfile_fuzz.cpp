// Fuzzes the message-file loader and the formatter: the input is parsed as a
// message file, and every entry it yields (and the input itself) is rendered
// as a format with arguments of every kind, fewer than it may ask for and
// extreme values. Entries keep their number range and kind, faults name
// lines of the file, and a fault's place lies inside its format.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "server/core/format.h"
#include "server/core/msgfile.h"

namespace detail = murm::host::detail;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    std::abort();
}

const host_arg kArgs[] = {
    {HA_TEXT, "Alice", 0},          {HA_NUMBER, nullptr, 42},   {HA_CHAR, nullptr, 'x'},
    {HA_TEXT, nullptr, 0},          {HA_NUMBER, nullptr, LLONG_MIN}, {HA_TEXT, "%s%d%n\x1b[2J", 0},
    {HA_NUMBER, nullptr, LLONG_MAX}, {HA_CHAR, nullptr, 0xff},  {HA_TEXT, "", 0},
};
constexpr int kNargs = static_cast<int>(sizeof kArgs / sizeof kArgs[0]);

void render_checked(std::string_view fmt, int nargs) {
    std::string out;
    std::vector<detail::FormatFault> faults;
    detail::render(fmt, kArgs, nargs, "7", out, &faults);
    for (const auto& f : faults) {
        if (f.offset >= fmt.size()) fail("a format fault outside its format");
        if (f.marker.empty() || out.find(f.marker) == std::string::npos) fail("a format fault without its marker");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    std::map<int, detail::MsgEntry> entries;
    std::vector<detail::ParseFault> faults;
    detail::parse_message_file(content, entries, faults);
    const int lines = static_cast<int>(std::count(content.begin(), content.end(), '\n')) + 1;
    for (const auto& f : faults)
        if (f.line < 1 || f.line > lines || f.reason.empty()) fail("a parse fault without its line or reason");
    int shown = 0;
    for (const auto& [number, e] : entries) {
        if (number < 0 || number > 9999) fail("an entry number out of range");
        if (e.kind < detail::MK_TEXT || e.kind > detail::MK_OPTION) fail("an entry of no known kind");
        if (e.line < 1 || e.line > lines) fail("an entry without its line");
        if (shown++ < 16) render_checked(e.text, (number % (kNargs + 1)));
    }
    render_checked(content, size % (kNargs + 1));
    return 0;
}
