// The host's formatter. Each placeholder is checked against the kind of the
// argument it takes, so a sysop-edited text can never read an argument as
// something it is not; a fault renders "<?label:placeholder>" instead.
#include "server/core/format.h"

#include <cstdio>
#include <cstring>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr int kMaxWidth = 1024;  // wider placeholders are faults, not huge output

// A parsed placeholder between '%' and its conversion letter.
struct Spec {
    int position = 0;   // 1-based argument for "%3$s"; 0: the next one
    bool left = false;  // flag '-'
    bool zero = false;  // flag '0'
    int width = 0;
    int precision = -1; // -1: none
    char conv = 0;      // s d i u x c
};

const char* kind_name(int kind) {
    switch (kind) {
    case HA_TEXT: return "text";
    case HA_NUMBER: return "number";
    case HA_CHAR: return "character";
    default: return "unknown";
    }
}

int wanted_kind(char conv) {
    switch (conv) {
    case 's': return HA_TEXT;
    case 'c': return HA_CHAR;
    default: return HA_NUMBER;
    }
}

void pad(std::string& out, const std::string& body, const Spec& sp, bool numeric) {
    std::size_t w = static_cast<std::size_t>(sp.width);
    if (body.size() >= w) {
        out += body;
        return;
    }
    std::size_t fill = w - body.size();
    if (sp.left) {
        out += body;
        out.append(fill, ' ');
    } else if (sp.zero && numeric) {
        // Zeros go after the sign: "-0042".
        std::size_t sign = (!body.empty() && body[0] == '-') ? 1 : 0;
        out.append(body, 0, sign);
        out.append(fill, '0');
        out.append(body, sign, std::string::npos);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// A text argument is data (a name, a line of talk, a title), never a
// terminal command: of the sequences in it only complete colour codes
// (ESC "[" digits and semicolons "m") stay. Any other sequence goes whole,
// and so does one left open at the end (a field cut in the middle of a
// colour code) or broken off by a byte that cannot stand in it, which the
// terminal would otherwise complete with the bytes that follow.
void keep_only_colour(std::string& body) {
    std::size_t esc = body.find('\x1b');
    while (esc != std::string::npos) {
        std::size_t i = esc + 1;
        bool colour = false;
        if (i < body.size() && body[i] == '[') {
            for (++i; i < body.size(); ++i) {
                const auto c = static_cast<unsigned char>(body[i]);
                if (c >= 0x40 && c <= 0x7e) {  // the final byte
                    colour = c == 'm' && body.find_first_not_of("0123456789;", esc + 2) == i;
                    ++i;
                    break;
                }
                if (c < 0x20 || c > 0x3f) break;  // broken off
            }
        } else if (i < body.size()) {
            ++i;  // a two-byte sequence
        }
        if (colour) {
            esc = body.find('\x1b', i);
        } else {
            body.erase(esc, i - esc);
            esc = body.find('\x1b', esc);
        }
    }
}

bool is_var_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

void render(std::string_view fmt, const host_arg* args, int nargs, const std::string& label,
            std::string& out, std::vector<FormatFault>* faults) {
    auto fault = [&](std::size_t start, std::size_t end, std::string reason) {
        std::string marker = "<?" + label + (label.empty() ? "" : ":");
        marker.append(fmt.substr(start, end - start));
        marker += ">";
        out += marker;
        if (faults != nullptr) faults->push_back({start, marker, std::move(reason)});
    };

    const std::size_t n = fmt.size();
    int next = 0;  // 0-based index of the argument the next plain placeholder takes
    std::size_t i = 0;
    while (i < n) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i >= n) {
            fault(start, i, "a lone '%' at the end");
            break;
        }
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (fmt[i] == '{') {
            std::size_t close = fmt.find('}', i + 1);
            std::string_view name =
                close == std::string_view::npos ? std::string_view{} : fmt.substr(i + 1, close - i - 1);
            bool ok = close != std::string_view::npos && !name.empty();
            for (char v : name) ok = ok && is_var_char(v);
            if (!ok) {
                std::size_t end = close == std::string_view::npos ? i + 1 : close + 1;
                fault(start, end, "malformed text variable");
                i = end;
                continue;
            }
            auto it = g.textvars.find(upper(name));
            if (it == g.textvars.end() || it->second == nullptr) {
                fault(start, close + 1, "unknown text variable " + std::string(name));
            } else {
                const char* v = it->second();
                if (v != nullptr) out += v;
            }
            i = close + 1;
            continue;
        }

        Spec sp;
        // Positional form: digits followed by '$'.
        std::size_t j = i;
        long num = 0;
        while (j < n && fmt[j] >= '0' && fmt[j] <= '9' && num <= 100000) num = num * 10 + (fmt[j++] - '0');
        if (j > i && j < n && fmt[j] == '$') {
            sp.position = static_cast<int>(num);
            i = j + 1;
            if (sp.position < 1) {
                fault(start, i, "argument positions count from 1");
                continue;
            }
        }
        while (i < n && (fmt[i] == '-' || fmt[i] == '0')) {
            if (fmt[i] == '-') sp.left = true;
            else sp.zero = true;
            ++i;
        }
        long w = 0;
        while (i < n && fmt[i] >= '0' && fmt[i] <= '9' && w <= kMaxWidth) w = w * 10 + (fmt[i++] - '0');
        bool too_wide = w > kMaxWidth;
        sp.width = static_cast<int>(w);
        if (i < n && fmt[i] == '.') {
            ++i;
            long p = 0;
            while (i < n && fmt[i] >= '0' && fmt[i] <= '9' && p <= kMaxWidth) p = p * 10 + (fmt[i++] - '0');
            too_wide = too_wide || p > kMaxWidth;
            sp.precision = static_cast<int>(p);
        }
        // Length letters are accepted and ignored.
        while (i < n && (fmt[i] == 'l' || fmt[i] == 'h')) ++i;
        if (i >= n) {
            fault(start, i, "placeholder without a conversion letter");
            break;
        }
        sp.conv = fmt[i++];
        if (std::strchr("sdiuxc", sp.conv) == nullptr) {
            fault(start, i, std::string("unknown placeholder letter '") + sp.conv + "'");
            continue;
        }
        if (too_wide) {
            fault(start, i, "width or precision above 1024");
            continue;
        }
        if (sp.precision >= 0 && sp.conv != 's') {
            fault(start, i, "a precision is only allowed for %s");
            continue;
        }
        int index = sp.position > 0 ? sp.position - 1 : next;
        next = index + 1;
        if (index >= nargs || args == nullptr) {
            fault(start, i, "argument " + std::to_string(index + 1) + " is missing (" +
                                std::to_string(nargs) + " given)");
            continue;
        }
        const host_arg& a = args[index];
        if (a.kind != wanted_kind(sp.conv)) {
            fault(start, i, "argument " + std::to_string(index + 1) + " is a " + kind_name(a.kind) +
                                ", the placeholder wants a " + kind_name(wanted_kind(sp.conv)));
            continue;
        }
        std::string body;
        switch (sp.conv) {
        case 's': {
            const char* t = a.text != nullptr ? a.text : "";
            // With a precision no byte past it is read: "%.8s" may show a
            // fixed-width field that has no terminator of its own.
            std::size_t len = sp.precision >= 0 ? strnlen(t, static_cast<std::size_t>(sp.precision))
                                                : std::strlen(t);
            body.assign(t, len);
            keep_only_colour(body);
            pad(out, body, sp, false);
            break;
        }
        case 'c':
            body.assign(1, static_cast<char>(a.number & 0xFF));
            pad(out, body, sp, false);
            break;
        default: {
            char buf[32];
            if (sp.conv == 'u')
                std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(a.number));
            else if (sp.conv == 'x')
                std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(a.number));
            else
                std::snprintf(buf, sizeof buf, "%lld", a.number);
            pad(out, buf, sp, true);
            break;
        }
        }
    }
}

std::string render_audited(std::string_view fmt, const host_arg* args, int nargs,
                           const std::string& label, const std::string& where) {
    std::string out;
    std::vector<FormatFault> faults;
    render(fmt, args, nargs, label, out, &faults);
    for (const auto& f : faults) {
        // One entry per fault and format, so a broken text shown to many
        // callers does not flood the trail.
        std::string key = where + "\x1f" + std::to_string(f.offset) + "\x1f" + f.reason;
        if (!first_report(key)) continue;
        audit("Host: format fault", where + ": " + f.marker + " " + f.reason);
    }
    return out;
}

std::vector<std::string> args_as_text(const host_arg* args, int nargs) {
    std::vector<std::string> v;
    for (int i = 0; args != nullptr && i < nargs; ++i) {
        const host_arg& a = args[i];
        switch (a.kind) {
        case HA_TEXT: v.emplace_back(a.text != nullptr ? a.text : ""); break;
        case HA_NUMBER: v.push_back(std::to_string(a.number)); break;
        case HA_CHAR: v.emplace_back(1, static_cast<char>(a.number & 0xFF)); break;
        default: v.emplace_back("<?kind " + std::to_string(a.kind) + ">"); break;
        }
    }
    return v;
}

}  // namespace murm::host::detail
