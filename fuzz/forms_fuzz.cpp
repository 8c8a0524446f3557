// Fuzzes the field-specification parser and a form's answers. The input's
// first line is a field specification, the lines up to a line "--" are
// initial answers ("NAME=value") and each line after it is what the caller
// typed for the next field. The host binds the form to a line, writes the
// initial answers into an answer area of the room it asked for, and checks
// each typed answer with the standard verification, as a module does.
// The area always holds whole "NAME=value" texts and its closing empty text
// inside its size, and a verified answer never outgrows its field's room.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/forms.h"
#include "host/host.h"
#include "server/core/state.h"
#include "server/driver/driver.h"

namespace detail = murm::host::detail;
using murm::fuzz::fail;

namespace {

struct Host {
    murm::test::Driver& d = murm::fuzz::run_driver(1, false);
    int line = d.logon(murm::test::Caller{"FORMS"});
};

std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        const std::size_t nl = s.find('\n', pos);
        out.emplace_back(s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

void check_area(const std::vector<char>& area, std::string_view given) {
    std::size_t pos = 0;
    while (pos < area.size() && area[pos] != '\0') {
        const char* entry = area.data() + pos;
        const std::size_t len = strnlen(entry, area.size() - pos);
        if (pos + len >= area.size()) fail("an answer runs to the end of its area", given);
        if (std::memchr(entry, '=', len) == nullptr) fail("an answer text without its name", given);
        pos += len + 1;
    }
    if (pos >= area.size()) fail("the answer area lacks its closing empty text", given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Host* host = new Host;  // one host for the whole run
    const std::string_view given(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = split_lines(given);

    // A module passes its specification as a C string.
    const std::string spec = lines[0].c_str();
    std::vector<detail::FormField> fields;
    std::string error;
    const bool parsed = detail::parse_field_spec(spec, &fields, &error);
    if (!parsed && error.empty()) fail("a refused specification without a reason", given);
    for (const auto& f : fields)
        if (f.name.empty()) fail("a field without a name", given);

    detail::Line& ln = detail::g.lines[static_cast<std::size_t>(host->line)];
    ln.run = detail::FormRun{};
    ln.form = detail::FormBinding{};
    ln.form.screen = 1;
    ln.form.spec = spec;
    ln.form.fields = fields;
    usrnum = host->line;

    std::string initial;
    std::size_t i = 1;
    for (; i < lines.size() && lines[i] != "--"; ++i) initial += lines[i] + '\0';
    initial += '\0';
    ++i;

    const std::size_t room = detail::form_room(fields);
    if (room > (1u << 24)) fail("a form asks for an absurd room", given);
    std::vector<char> area(room, '\x55');
    fsdapr(area.data(), area.size(), initial.c_str());
    check_area(area, given);

    for (int field = 0; i < lines.size() && field < static_cast<int>(fields.size()); ++i, ++field) {
        const std::size_t froom = detail::field_room(fields[static_cast<std::size_t>(field)]);
        std::vector<char> answer(froom + 1, '\0');
        std::memcpy(answer.data(), lines[i].data(), std::min(froom, lines[i].size()));
        const int verdict = vfyadn(field, answer.data());
        if (verdict != VFYOK && verdict != VFYREJ) fail("a verdict that is neither yes nor no", given);
        if (verdict == VFYREJ && fsdemg[0] == '\0') fail("a refusal without its reason", given);
        if (std::strlen(answer.data()) > froom) fail("a verified answer outgrew its room", given);
    }
    char text[300];
    for (int field = -1; field <= static_cast<int>(fields.size()); ++field) {
        fsdfxt(field, text, sizeof text);
        (void)fsdnan(field);
        const int ord = fsdord(field);
        if (ord >= 0 && (field < 0 || ord >= static_cast<int>(fields[static_cast<std::size_t>(field)].alts.size())))
            fail("an ordinal past the field's alternatives", given);
    }
    ln.run = detail::FormRun{};  // the area goes with this input
    usrnum = -1;
    murm::fuzz::trim_audit(host->d);
    return 0;
}
