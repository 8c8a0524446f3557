// Character sets. The tables come from ICU: its ibm-437 converter for the
// CP437 code page and its transliterator ("de-ASCII; Latin-ASCII": umlauts
// as two letters, other accented letters without accent, typographic
// punctuation as its ASCII look-alike) for the nearest ASCII. Only box and
// block characters, which no transliterator turns into ASCII, have a small
// rule of their own here.
#include "server/net/terminal/charset.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace murm::net::terminal {
namespace {

constexpr std::size_t kFormCacheMax = 4096;  // transliterations kept (typed characters repeat)

struct Cp437Tables {
    std::array<char32_t, 256> to_unicode{};
    std::unordered_map<char32_t, unsigned char> from_unicode;
    std::array<std::string, 128> ascii;  // bytes 0x80-0xFF as ASCII output
};

// The transliterator is made once; it is used on the event loop thread only.
icu::Transliterator* transliterator() {
    static std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode e = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("de-ASCII; Latin-ASCII", UTRANS_FORWARD, e));
        if (U_FAILURE(e)) made.reset();
        return made;
    }();
    return t.get();
}

bool plain_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Box-drawing lines and blocks: "-" and "|" for straight lines, "+" for
// corners and crossings, "#" for blocks and shades.
std::string box_form(char32_t cp) {
    if (cp >= 0x2580 && cp <= 0x25a0) return "#";
    if (cp < 0x2500 || cp > 0x257f) return "";
    switch (cp) {
    case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509:
    case 0x254c: case 0x254d: case 0x2550: case 0x2574: case 0x2576: case 0x2578:
    case 0x257a: case 0x257c: case 0x257e:
        return "-";
    case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250a: case 0x250b:
    case 0x254e: case 0x254f: case 0x2551: case 0x2575: case 0x2577: case 0x2579:
    case 0x257b: case 0x257d: case 0x257f:
        return "|";
    default: return "+";
    }
}

std::string transliterate(char32_t cp) {
    if (std::string box = box_form(cp); !box.empty()) return box;
    icu::Transliterator* t = transliterator();
    if (t == nullptr) return "";
    icu::UnicodeString s(static_cast<UChar32>(cp));
    t->transliterate(s);
    std::string out;
    s.toUTF8String(out);
    // A character the rules leave alone has no ASCII form.
    return plain_ascii(out) ? out : "";
}

const Cp437Tables& cp437() {
    static const Cp437Tables tables = [] {
        Cp437Tables t;
        for (int b = 0; b < 0x80; ++b) t.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
        UErrorCode e = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("ibm-437", &e);
        for (int b = 0x80; b < 0x100; ++b) {
            char32_t cp = 0xfffd;
            if (U_SUCCESS(e) && conv != nullptr) {
                const char in = static_cast<char>(b);
                UChar out[4];
                UErrorCode e2 = U_ZERO_ERROR;
                const int n = ucnv_toUChars(conv, out, 4, &in, 1, &e2);
                if (U_SUCCESS(e2) && n == 1) cp = out[0];
            }
            t.to_unicode[static_cast<std::size_t>(b)] = cp;
            t.from_unicode.emplace(cp, static_cast<unsigned char>(b));
        }
        if (conv != nullptr) ucnv_close(conv);
        for (int b = 0x80; b < 0x100; ++b) {
            std::string a = transliterate(t.to_unicode[static_cast<std::size_t>(b)]);
            t.ascii[static_cast<std::size_t>(b - 0x80)] = a.empty() ? "?" : a;
        }
        return t;
    }();
    return tables;
}

bool same_name(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

// Well-formed UTF-8 throughout: no stray or missing continuation byte, no
// overlong form, surrogate or value past U+10FFFF.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int need = 0;
        char32_t cp = 0, min = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xc2 && b <= 0xdf) need = 1, cp = b & 0x1f, min = 0x80;
        else if (b >= 0xe0 && b <= 0xef) need = 2, cp = b & 0x0f, min = 0x800;
        else if (b >= 0xf0 && b <= 0xf4) need = 3, cp = b & 0x07, min = 0x10000;
        else return false;
        if (i + static_cast<std::size_t>(need) >= s.size()) return false;  // cut short
        for (int k = 1; k <= need; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += static_cast<std::size_t>(need) + 1;
    }
    return true;
}

}  // namespace

const char* charset_name(Charset c) {
    switch (c) {
    case Charset::utf8: return "UTF-8";
    case Charset::cp437: return "CP437";
    case Charset::ascii: break;
    }
    return "ASCII";
}

bool parse_charset(std::string_view name, Charset* out) {
    struct Alias {
        const char* name;
        Charset set;
    };
    static const Alias kAliases[] = {
        {"UTF-8", Charset::utf8},   {"UTF8", Charset::utf8},        {"CP437", Charset::cp437},
        {"IBM437", Charset::cp437}, {"IBM-437", Charset::cp437},    {"437", Charset::cp437},
        {"ASCII", Charset::ascii},  {"US-ASCII", Charset::ascii},
    };
    for (const auto& a : kAliases) {
        if (same_name(name, a.name)) {
            *out = a.set;
            return true;
        }
    }
    return false;
}

Charset detect_charset(CharsetAnswer answer, std::string_view terminal_type) {
    // Terminal types are compared by their start: "xterm-256color" is an xterm.
    static const char* const kUtf8Types[] = {
        "XTERM", "RXVT-UNICODE", "URXVT", "SCREEN", "TMUX", "ALACRITTY", "KITTY", "XTERM-KITTY",
        "FOOT", "WEZTERM", "VTE", "GNOME", "KONSOLE", "MINTTY", "ITERM", "CONTOUR", "ST-256COLOR",
    };
    static const char* const kBbsTypes[] = {
        "ANSI", "ANSI-BBS", "PC-ANSI", "PCANSI", "SYNCTERM", "NETRUNNER", "MTELNET", "QODEM",
        "CTERM", "SCOANSI",
    };
    auto starts = [&](const char* prefix) {
        std::size_t i = 0;
        for (; prefix[i] != '\0'; ++i) {
            if (i >= terminal_type.size()) return false;
            if (std::toupper(static_cast<unsigned char>(terminal_type[i])) != prefix[i]) return false;
        }
        // The type ends there or goes on with a variant ("-256color").
        return i == terminal_type.size() || !std::isalnum(static_cast<unsigned char>(terminal_type[i]));
    };
    if (answer == CharsetAnswer::utf8) return Charset::utf8;
    for (const char* t : kUtf8Types)
        if (starts(t)) return Charset::utf8;
    if (answer == CharsetAnswer::cp437) return Charset::cp437;
    for (const char* t : kBbsTypes)
        if (starts(t)) return Charset::cp437;
    return Charset::ascii;
}

char32_t cp437_to_unicode(unsigned char b) { return cp437().to_unicode[b]; }

unsigned char unicode_to_cp437(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    const auto& m = cp437().from_unicode;
    auto it = m.find(cp);
    return it == m.end() ? 0 : it->second;
}

std::string ascii_form(char32_t cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    static std::unordered_map<char32_t, std::string> cache;
    if (auto it = cache.find(cp); it != cache.end()) return it->second;
    std::string form = transliterate(cp);
    if (cache.size() < kFormCacheMax) cache.emplace(cp, form);
    return form;
}

void InputDecoder::set_charset(Charset c) {
    if (c == charset_) return;
    charset_ = c;
    if (need_ > 0) dropped_ = true;
    need_ = 0;
}

bool InputDecoder::take_dropped() {
    const bool d = dropped_;
    dropped_ = false;
    return d;
}

void InputDecoder::character(char32_t cp, std::string& out, bool eight_bit) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    // C1 controls and other non-characters are no text.
    if (cp < 0xa0 || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfeff || cp == 0xfffd) {
        dropped_ = true;
        return;
    }
    if (eight_bit) {
        if (const unsigned char b = unicode_to_cp437(cp); b >= 0x80) {
            out.push_back(static_cast<char>(b));
            return;
        }
    }
    const std::string form = ascii_form(cp);
    if (form.empty()) dropped_ = true;
    out += form;
}

void InputDecoder::start(char32_t bits, int need, char32_t min) {
    cp_ = bits;
    need_ = need;
    min_ = min;
}

void InputDecoder::decode(std::string_view bytes, std::string& out, bool eight_bit) {
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (charset_ == Charset::cp437) {
            character(cp437_to_unicode(b), out, eight_bit);
            continue;
        }
        if (need_ > 0) {
            if ((b & 0xc0) == 0x80) {
                cp_ = (cp_ << 6) | (b & 0x3f);
                if (--need_ == 0) {
                    if (cp_ < min_ || cp_ > 0x10ffff || (cp_ >= 0xd800 && cp_ <= 0xdfff))
                        dropped_ = true;  // overlong, surrogate or out of range
                    else
                        character(cp_, out, eight_bit);
                }
                continue;
            }
            // Cut short: the sequence is dropped and this byte read afresh.
            need_ = 0;
            dropped_ = true;
        }
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xc2 && b <= 0xdf) {
            start(b & 0x1f, 1, 0x80);
        } else if (b >= 0xe0 && b <= 0xef) {
            start(b & 0x0f, 2, 0x800);
        } else if (b >= 0xf0 && b <= 0xf4) {
            start(b & 0x07, 3, 0x10000);
        } else {
            dropped_ = true;  // a stray continuation byte, C0, C1, F5-FF
        }
    }
}

bool passes_unchanged(std::string_view text, Charset c) {
    if (c == Charset::cp437) return true;
    // Eight bytes at a time: any byte with its top bit set ends it.
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) != 0) return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

std::string encode_output(std::string_view text, Charset c) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i == text.size() || c == Charset::cp437) return std::string(text);
    const Cp437Tables& t = cp437();
    if (c == Charset::utf8) {
        std::string out(text.substr(0, i));
        out.reserve(text.size() + 16);
        for (; i < text.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            if (b < 0x80) out.push_back(static_cast<char>(b));
            else append_utf8(out, t.to_unicode[b]);
        }
        return out;
    }
    // ASCII forms are 7-bit, so one that came inside an open escape sequence
    // (cut short by the 8-bit character) would go on or finish it: ESC and
    // "c" for ESC and c-cedilla resets the terminal. Such a sequence is
    // ended with CAN first, as the 8-bit character ends it on a terminal of
    // 8 bits.
    enum class Seq { none, esc, esc_more, csi } seq = Seq::none;  // esc_more: intermediates came
    std::string out;
    out.reserve(text.size() + 16);
    for (i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            if (seq != Seq::none) out.push_back('\x18');
            seq = Seq::none;
            out += t.ascii[b - 0x80];
            continue;
        }
        out.push_back(static_cast<char>(b));
        if (b == 0x1b) seq = Seq::esc;
        else if (seq == Seq::none) continue;
        else if (b == 0x18 || b == 0x1a) seq = Seq::none;  // CAN, SUB: the sequence is dropped
        else if (b < 0x20) continue;                       // other controls act within it
        else if (seq == Seq::esc && b == '[') seq = Seq::csi;
        else if (seq == Seq::csi ? b >= 0x40 : b >= 0x30) seq = Seq::none;  // the final byte
        else if (seq == Seq::esc) seq = Seq::esc_more;
    }
    return out;
}

std::string decode_network_text(std::string_view bytes) {
    std::string utf8;
    if (!valid_utf8(bytes)) {
        // Latin-1: each byte is the character of its value.
        utf8.reserve(bytes.size() * 2);
        for (const char ch : bytes) append_utf8(utf8, static_cast<unsigned char>(ch));
        bytes = utf8;
    }
    // The decoder of an 8-bit caller's UTF-8 typing does the rest.
    InputDecoder d(Charset::utf8);
    std::string out;
    out.reserve(bytes.size());
    d.decode(bytes, out, true);
    return out;
}

}  // namespace murm::net::terminal
