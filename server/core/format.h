// The host's formatter: renders a format (a message text or a literal format)
// with typed arguments. Every fault renders a visible marker in place; the
// caller decides whether to audit the faults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/args.h"

namespace murm::host::detail {

struct FormatFault {
    std::size_t offset;  // where the placeholder starts in the format
    std::string marker;  // what was rendered in its place
    std::string reason;  // for the audit trail
};

// Renders `fmt` into `out`. `label` names the format in markers: "11" gives
// "<?11:%d>", "" gives "<?%d>".
void render(std::string_view fmt, const host_arg* args, int nargs, const std::string& label,
            std::string& out, std::vector<FormatFault>* faults);

// Renders and writes one audit entry per new fault; `where` says which format
// it was ("MURMELAN.MCV message 11").
std::string render_audited(std::string_view fmt, const host_arg* args, int nargs,
                           const std::string& label, const std::string& where);

// Each argument as text, for traces: texts as they are, numbers in decimal,
// characters as the one character.
std::vector<std::string> args_as_text(const host_arg* args, int nargs);

}  // namespace murm::host::detail
