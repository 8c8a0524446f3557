// Output: the prf and multi-recipient buffers, sending text to a line (line
// breaks to CR LF, colour sequences removed for callers without ANSI, the
// outbsz cap or hand-over to the front end when full, traces), scratch formatting, dates and times.
#include <cstring>
#include <ctime>

#include "server/core/format.h"
#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr int kRotating = 8;        // scratch buffers of spr, ncdate, prntim, ul2as
constexpr std::size_t kSprSize = 1024;

// The multi-recipient buffer's pieces converted once for each kind of
// recipient (ANSI or not, and the stripping state he is in), so that every
// recipient of a copy gets the same bytes without their being made again.
struct ConvertedPiece {
    uint64_t generation = 0;  // of g.mlt when made; 0 never made
    int esc_in = 0, esc_out = 0;
    bool cr_in = false, cr_out = false;
    std::string shown, bytes;
    bool plain = false;  // bytes are 7-bit and every CR in them is followed by LF
    RowMemo row;  // its effect on a recipient's row
};
uint64_t mlt_generation = 1;                          // changes whenever the buffer does
std::vector<ConvertedPiece> mlt_converted[2];         // by piece, for [ansi]

// Adds one formatted piece to a gathering buffer, cut at outbsz.
void gather(Gathered& gb, const char* what, int msgno, std::string text, const host_arg* args,
            int nargs) {
    ++mlt_generation;
    std::size_t cap = static_cast<std::size_t>(outbsz > 0 ? outbsz : 0);
    const std::size_t used = gb.size;
    if (used + text.size() > cap) {
        std::size_t keep = cap > used ? cap - used : 0;
        if (!gb.cut)
            audit("Host: output overflow", std::string(what) + " buffer full at " + std::to_string(cap) +
                                               " bytes: " + std::to_string(text.size() - keep) +
                                               " bytes dropped");
        gb.cut = true;
        text.resize(keep);
    }
    gb.size += text.size();
    // The arguments as text serve only the trace.
    gb.pieces.push_back({msgno, g.settings.keep_trace ? args_as_text(args, nargs) : std::vector<std::string>{},
                         std::move(text)});
}

void clear_gathered(Gathered& gb) {
    ++mlt_generation;
    gb.pieces.clear();
    gb.size = 0;
    gb.cut = false;
}

std::string render_message(int msgno, const host_arg* args, int nargs) {
    int kind = 0;
    std::string fname;
    const std::string* t = find_message(msgno, &kind, &fname);
    if (t == nullptr) {
        std::string key = "missing\x1f" + fname + "\x1f" + std::to_string(msgno);
        if (first_report(key))
            audit("Host: format fault", fname + ": message " + std::to_string(msgno) + " is missing");
        return "<?" + std::to_string(msgno) + ">";
    }
    return render_audited(*t, args, nargs, std::to_string(msgno),
                          fname + " message " + std::to_string(msgno));
}

std::string render_literal(const char* fmt, const host_arg* args, int nargs) {
    std::string f = fmt != nullptr ? fmt : "";
    return render_audited(f, args, nargs, "", "format \"" + f + "\"");
}

// True when the bytes are 7-bit and every CR in them is followed by LF:
// no character set or telnet pass changes them. Eight bytes at a time; a
// word is looked into only when it holds a CR.
bool plain_bytes(std::string_view b) {
    constexpr uint64_t kHigh = 0x8080808080808080ULL, kLow = 0x7f7f7f7f7f7f7f7fULL, kCr = 0x0d0d0d0d0d0d0d0dULL;
    const char* const begin = b.data();
    const char* const end = begin + b.size();
    const char* p = begin;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w & kHigh) != 0) return false;
        const uint64_t x = w ^ kCr;  // a zero byte where a CR is (all bytes are 7-bit here)
        if ((((x & kLow) + kLow) | x | kLow) == ~uint64_t{0}) continue;
        for (const char* q = p; q < p + 8; ++q)
            if (*q == '\r' && (q + 1 == end || q[1] != '\n')) return false;
    }
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
        if (*p == '\r' && (p + 1 == end || p[1] != '\n')) return false;
    }
    return true;
}

char* rotating(char (&bufs)[kRotating][kSprSize], int& next) {
    char* b = bufs[next];
    next = (next + 1) % kRotating;
    return b;
}

// One piece converted for one kind of recipient: the text as traced and as
// sent, and the stripping state it leaves, for the state it starts from.
void convert_piece(std::string_view text, bool ansi, int& esc_state, bool& last_cr, std::string& shown,
                   std::string& bytes) {
    shown.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p;
        if (c == '\r' || c == '\n') {
            ++p;
            esc_state = 0;
            if (c == '\n' && last_cr) {
                last_cr = false;  // the LF of a CR LF
                continue;
            }
            last_cr = c == '\r';
            shown += '\n';
            continue;
        }
        last_cr = false;
        if (ansi) {
            // A run up to the next line break is copied as it stands.
            const char* q = p;
            while (q < end && *q != '\r' && *q != '\n') ++q;
            shown.append(p, static_cast<std::size_t>(q - p));
            p = q;
            continue;
        }
        ++p;
        // Without ANSI, control sequences (ESC [ parameters final) are dropped.
        unsigned char u = static_cast<unsigned char>(c);
        switch (esc_state) {
        case 0:
            if (u == 0x1b) esc_state = 1;
            else shown += c;
            break;
        case 1:
            if (c == '[') {
                esc_state = 2;
            } else {
                esc_state = 0;
                shown += '\x1b';
                shown += c;
            }
            break;
        default:
            if (u >= 0x40 && u <= 0x7e) esc_state = 0;           // final byte
            else if (u < 0x20 || u > 0x3f) { esc_state = 0; shown += c; }  // not a sequence
            break;
        }
    }
    // Line breaks go out as CR LF; the text between them is copied in runs.
    bytes.clear();
    for (std::size_t from = 0; from < shown.size();) {
        const std::size_t nl = shown.find('\n', from);
        const std::size_t to = nl == std::string::npos ? shown.size() : nl;
        bytes.append(shown, from, to - from);
        if (nl == std::string::npos) break;
        bytes += "\r\n";
        from = nl + 1;
    }
}


}  // namespace

void send_to_line(int line, std::string_view text, TraceEntry* entry, OutKind kind, int mlt_piece) {
    if (!active_line(line)) return;
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    const bool ansi = (ln.acc.prefs & ACC_ANSI) != 0;
    // Scratch kept from call to call (the host has one thread and this does
    // not call itself), so sending a piece allocates nothing once warm.
    static std::string shown_scratch;  // with "\n" line breaks, as traced
    static std::string bytes_scratch;  // as sent: CR LF line breaks
    const std::string* shown = &shown_scratch;
    const std::string* made = &bytes_scratch;
    ConvertedPiece* cp = nullptr;
    if (mlt_piece >= 0) {
        auto& table = mlt_converted[ansi ? 1 : 0];
        if (table.size() <= static_cast<std::size_t>(mlt_piece)) table.resize(static_cast<std::size_t>(mlt_piece) + 1);
        cp = &table[static_cast<std::size_t>(mlt_piece)];
    }
    if (cp != nullptr && cp->generation == mlt_generation && cp->esc_in == ln.esc_state &&
        cp->cr_in == ln.last_out_cr) {
        ln.esc_state = cp->esc_out;
        ln.last_out_cr = cp->cr_out;
        shown = &cp->shown;
        made = &cp->bytes;
    } else if (cp != nullptr) {
        cp->generation = mlt_generation;
        cp->row = RowMemo{};
        cp->esc_in = ln.esc_state;
        cp->cr_in = ln.last_out_cr;
        convert_piece(text, ansi, ln.esc_state, ln.last_out_cr, cp->shown, cp->bytes);
        cp->plain = plain_bytes(cp->bytes);  // once for every recipient of the piece
        cp->esc_out = ln.esc_state;
        cp->cr_out = ln.last_out_cr;
        shown = &cp->shown;
        made = &cp->bytes;
    } else {
        convert_piece(text, ansi, ln.esc_state, ln.last_out_cr, shown_scratch, bytes_scratch);
    }
    if (entry != nullptr && g.settings.keep_trace) {
        TraceEntry e = *entry;
        e.text = *shown;
        ln.trace.push_back(std::move(e));
    }
    std::string_view bytes = *made;
    // The front end is told of output when the buffer stops being empty; the
    // clear of his row below is output too, so emptiness is taken before it.
    bool was_empty = ln.out.empty();
    // A half-typed line on his screen: cleared before other output (which
    // then starts on his row), redrawn before his own echo goes on.
    if (kind != OutKind::raw) {
        if (clear_typed_row(line, ln, kind == OutKind::notice) && bytes.substr(0, 2) == "\r\n")
            bytes.remove_prefix(2);
    } else {
        redraw_typed_line(ln);
    }
    std::size_t cap = static_cast<std::size_t>(outbsz);
    std::size_t room = cap > ln.out.size() ? cap - ln.out.size() : 0;
    std::size_t dropped = 0;
    if (bytes.size() > room && g.fe.output_full) {
        // Full: what it holds and this piece go to the front end's queue
        // now, whole; the front end's caps decide about a slow reader.
        ln.out += bytes;
        track_row(ln, bytes);
        g.fe.output_full(line, ln.out);
        ln.out.clear();
        ln.out_plain = 0;
        ln.out_cut = false;
        return;
    }
    if (bytes.size() > room) {
        dropped = bytes.size() - room;
        bytes = bytes.substr(0, room);
    }
    // What is known plain grows only while nothing else came before the
    // piece; a piece cut short may end in a bare CR.
    const bool whole = bytes.size() == made->size() - static_cast<std::size_t>(bytes.data() - made->data());
    const bool extends = ln.out_plain == ln.out.size() && whole && (cp != nullptr ? cp->plain : plain_bytes(bytes));
    ln.out += bytes;
    if (extends) ln.out_plain = ln.out.size();
    // The piece's memo holds for its bytes whole.
    if (cp != nullptr && bytes.data() == made->data() && bytes.size() == made->size()) {
        track_row(ln, bytes, cp->row);
    } else {
        track_row(ln, bytes);
    }
    // Reported after the scratch is used up, so nothing the report sets off can touch it.
    if (dropped > 0) {
        if (!ln.out_cut)
            audit("Host: output overflow", "line " + std::to_string(line) + ": output buffer of " +
                                               std::to_string(cap) + " bytes full, " +
                                               std::to_string(dropped) + " bytes dropped");
        ln.out_cut = true;
    }
    if (was_empty && !ln.out.empty() && g.fe.output_ready) g.fe.output_ready(line);
}

void flush_prf(int line) {
    if (g.prf.pieces.empty()) return;
    if (active_line(line)) {
        outprf(line);
        return;
    }
    audit("Host: output dropped", "a routine left formatted output without a line to send it to");
    clear_gathered(g.prf);
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

namespace {
char spr_bufs[kRotating][kSprSize];
int spr_next = 0;
char small_bufs[kRotating][kSprSize];
int small_next = 0;
}  // namespace

extern "C" {

int outbsz = 16384;

void prfmsg_v(int msgno, const host_arg* args, int nargs) {
    gather(g.prf, "prf", msgno, render_message(msgno, args, nargs), args, nargs);
}

void prf_v(const char* fmt, const host_arg* args, int nargs) {
    gather(g.prf, "prf", -1, render_literal(fmt, args, nargs), args, nargs);
}

void outprf(int line) {
    for (auto& p : g.prf.pieces) send_to_line(line, p.text, &p, OutKind::formatted);
    clear_gathered(g.prf);
}

void clrprf(void) { clear_gathered(g.prf); }

void prfmlt_v(int msgno, const host_arg* args, int nargs) {
    gather(g.mlt, "multi-recipient", msgno, render_message(msgno, args, nargs), args, nargs);
}

void pmlt(const char* text) {
    gather(g.mlt, "multi-recipient", -1, text != nullptr ? text : "", nullptr, 0);
}

void outmlt(int line) {
    for (std::size_t i = 0; i < g.mlt.pieces.size(); ++i)
        send_to_line(line, g.mlt.pieces[i].text, &g.mlt.pieces[i], OutKind::formatted, static_cast<int>(i));
}

void clrmlt(void) { clear_gathered(g.mlt); }

const char* spr_v(const char* fmt, const host_arg* args, int nargs) {
    std::string s = render_literal(fmt, args, nargs);
    char* b = rotating(spr_bufs, spr_next);
    std::memset(b, 0, kSprSize);
    if (s.size() > kSprSize - 1) {
        audit("Host: output overflow", "spr result of " + std::to_string(s.size()) + " bytes cut to " +
                                           std::to_string(kSprSize - 1));
        s.resize(kSprSize - 1);
    }
    // Zero-filled beyond the text, so NUL-separated texts built with %c end
    // with an empty one.
    std::memcpy(b, s.data(), s.size());
    return b;
}

void byenow_v(int msgno, const host_arg* args, int nargs) {
    prfmsg_v(msgno, args, nargs);
    if (!active_line(usrnum)) {
        audit("Host: byenow", "no current line to disconnect");
        clrprf();
        return;
    }
    int line = usrnum;
    outprf(line);
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    if (!ln.bye) {
        ln.bye = true;
        g.disconnects.push_back(line);
    }
}

uint16_t today(void) {
    std::time_t t = static_cast<std::time_t>(now_seconds());
    std::tm tm{};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    return static_cast<uint16_t>(((year & 0x7f) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

uint16_t now(void) {
    std::time_t t = static_cast<std::time_t>(now_seconds());
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

const char* ncdate(uint16_t date) {
    char* b = rotating(small_bufs, small_next);
    std::snprintf(b, kSprSize, "%02u/%02u/%02u", (date >> 5) & 0x0fu, date & 0x1fu,
                  (1980u + (date >> 9)) % 100u);
    return b;
}

const char* prntim(int style, uint16_t time) {
    char* b = rotating(small_bufs, small_next);
    unsigned h = time >> 11, m = (time >> 5) & 0x3fu, s = (time & 0x1fu) * 2u;
    if (style == 4) std::snprintf(b, kSprSize, "%02u:%02u", h, m);
    else std::snprintf(b, kSprSize, "%02u:%02u:%02u", h, m, s);
    return b;
}

const char* ul2as(unsigned long value) {
    char* b = rotating(small_bufs, small_next);
    std::snprintf(b, kSprSize, "%lu", value);
    return b;
}

}  // extern "C"
