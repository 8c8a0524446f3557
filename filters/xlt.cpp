// The translation filter: talk in the channel named "ebonix" passes through
// the sysop's table MURMELAN.XLT, whose lines read pattern|replacement|
// alternative|. Every occurrence of a pattern gets the replacement, or, when
// an alternative is given, either text with an even chance.
#include "filters/xlt.h"

#include <cstdlib>
#include <cstring>

#include "channels/channel_rec.h"
#include "core/chat_area.h"
#include "frame/export.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr const char* XLT_FILE = "MURMELAN.XLT";
constexpr const char* XLT_LOADED = "\nLoaded MURMELAN.XLT\n";
constexpr const char* XLT_CHANNEL = "ebonix";
constexpr int XLT_READ_SIZE = 128;    // one read: at most 127 characters, line end included
constexpr std::size_t XLT_MIN_READ = 4;  // shorter reads hold no useful line
constexpr char FIELD_END = '|';

// The translated line lives in the host's scratch area: 1999 characters and
// the terminator.
constexpr std::size_t WORK_SIZE = 2000;
constexpr std::size_t WORK_CHARS = WORK_SIZE - 1;
static_assert(WORK_SIZE <= HOST_VDATMP_SIZE);
// No table line replaces more often than this in one line of talk. Passing
// over matches inside the text just inserted (xlt_replace) already makes every
// replacement use up at least one character not yet searched; the cap is a
// second guard that honest table lines never reach.
constexpr int MAX_REPLACEMENTS = static_cast<int>(WORK_CHARS);

// One table line split into its three fields.
struct xlt_fields {
    char pattern[XLT_LINE_SIZE];
    char replacement[XLT_LINE_SIZE];
    char alternative[XLT_LINE_SIZE];
};

bool only_line_end(const char* s) {
    for (; *s != '\0'; ++s) {
        if (*s != '\n' && *s != '\r') return false;
    }
    return true;
}

// The field at *p, up to its "|" or the end of the entry (an unclosed field
// keeps the line end); *p moves past the "|". Returns whether the "|" was there.
bool take_field(const char** p, char* out) {
    const char* end = std::strchr(*p, FIELD_END);
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - *p) : std::strlen(*p);
    std::memcpy(out, *p, n);  // n < XLT_LINE_SIZE: the entry itself is shorter
    out[n] = '\0';
    *p += n + (end != nullptr ? 1 : 0);
    return end != nullptr;
}

// A line without a pattern, or with a pattern but no replacement, does nothing.
bool split_entry(const char* entry, xlt_fields* f) {
    const char* p = entry;
    const bool closed = take_field(&p, f->pattern);
    if (f->pattern[0] == '\0' || !closed) return false;
    take_field(&p, f->replacement);
    take_field(&p, f->alternative);
    if (only_line_end(f->replacement)) return false;
    if (only_line_end(f->alternative)) f->alternative[0] = '\0';
    return true;
}

// Replaces every occurrence of the pattern in the work area. The search goes
// on from the last character inserted, so a blank that ends one replacement
// can begin the next match; an occurrence that lies wholly inside the text
// just inserted is passed over, so a replacement can never feed itself.
void xlt_replace(char* work, const xlt_fields& f) {
    const std::size_t plen = std::strlen(f.pattern);
    char* from = work;
    const char* inserted_end = work;  // one past the text inserted last
    for (int done = 0; done < MAX_REPLACEMENTS;) {
        char* at = std::strstr(from, f.pattern);
        if (at == nullptr) return;
        if (at + plen <= inserted_end) {
            from = at + 1;
            continue;
        }
        const bool alt = f.alternative[0] != '\0' && (std::rand() & 1) != 0;
        const char* text = alt ? f.alternative : f.replacement;
        const std::size_t tlen = std::strlen(text);
        const std::size_t len = std::strlen(work);
        // Only a growing replacement can overflow, and every later one would too.
        if (len - plen + tlen > WORK_CHARS) return;
        std::memmove(at + tlen, at + plen, len - static_cast<std::size_t>(at - work) - plen + 1);
        std::memcpy(at, text, tlen);
        inserted_end = at + tlen;
        from = tlen > 0 ? at + tlen - 1 : at;
        ++done;
    }
}

bool translating_slot(int ch) {
    return channel_table != nullptr && ch >= 0 && ch < CHANNEL_SLOTS && sameas(channel_table[ch].name, XLT_CHANNEL);
}

bool translating_channel(int sender) {
    if (sender < 0 || sender >= nterms) return false;
    return translating_slot(chat_area_of(sender)->cur_channel);
}

const char* translate_text(const char* text);

// Leaves out of a line read from the table every control byte but the line
// end, so no table line can put a terminal command (a screen clear, a title
// change, a bell) on the screens of the channel. True when any was there.
bool drop_controls(char* s) {
    char* out = s;
    bool dropped = false;
    for (const char* p = s; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
            dropped = true;
            continue;
        }
        *out++ = *p;
    }
    *out = '\0';
    return dropped;
}

}  // namespace

// A reload starts from an empty table, so no line of an earlier, longer file
// stays in force; a file that cannot be opened leaves the table as it is.
// Visible by name for tests (C++ name: it is declared with C++ linkage).
MURM_VISIBLE void xlt_load(void) {
    if (xlt_lines == nullptr) return;
    host_textfile* file = txtopn(XLT_FILE);
    if (file == nullptr) return;
    std::memset(xlt_lines, 0, static_cast<std::size_t>(XLT_LINES) * XLT_LINE_SIZE);
    char buf[XLT_READ_SIZE];
    int i = 0;
    while (i < XLT_LINES && txtgets(file, buf, sizeof buf)) {
        if (std::strlen(buf) < XLT_MIN_READ) continue;
        if (drop_controls(buf))
            shocst("Murmelan: Translation table", "MURMELAN.XLT entry %d: control characters left out", i + 1);
        stzcpy(xlt_lines[i], buf, XLT_LINE_SIZE);
        ++i;
    }
    txtcls(file);
    prf(XLT_LOADED);
}

const char* xlt_translate(int sender, const char* text) {
    if (text == nullptr || xlt_lines == nullptr || !translating_channel(sender)) return text;
    return translate_text(text);
}

const char* xlt_translate_channel(int slot, const char* text) {
    if (text == nullptr || xlt_lines == nullptr || !translating_slot(slot)) return text;
    return translate_text(text);
}

namespace {

const char* translate_text(const char* text) {
    char* work = vdatmp;
    // Copied first: the text may itself sit in the scratch area.
    char lowered[WORK_SIZE];
    std::size_t n = 0;
    for (; text[n] != '\0' && n + 2 < WORK_SIZE; ++n) {  // room for the two blanks
        const unsigned char c = static_cast<unsigned char>(text[n]);
        lowered[n] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    work[0] = ' ';
    std::memcpy(work + 1, lowered, n);
    work[n + 1] = ' ';
    work[n + 2] = '\0';
    for (int i = 0; i < XLT_LINES && xlt_lines[i][0] != '\0'; ++i) {
        char entry[XLT_LINE_SIZE];
        stzcpy(entry, xlt_lines[i], sizeof entry);
        xlt_fields f;
        if (split_entry(entry, &f)) xlt_replace(work, f);
    }
    return work + 1;  // without the leading blank; the trailing one stays
}

}  // namespace
