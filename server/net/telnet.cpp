// Telnet codec: guard, libtelnet negotiation, line-end folding, NAWS.
#include "server/net/telnet.h"

#include <algorithm>
#include <cstring>
#include <libtelnet.h>

namespace murm::net {
namespace {

constexpr unsigned char IAC = 255;
constexpr unsigned char SB = 250;
constexpr unsigned char SE = 240;
constexpr unsigned char WILL = 251;
constexpr unsigned char DONT = 254;
constexpr unsigned char OPT_NAWS = 31;
constexpr unsigned char OPT_TTYPE = 24;
constexpr unsigned char OPT_CHARSET = 42;  // RFC 2066
constexpr unsigned char CHARSET_REQUEST = 1;
constexpr unsigned char CHARSET_ACCEPTED = 2;
constexpr unsigned char CHARSET_REJECTED = 3;
constexpr std::size_t kMaxTerminalType = 40;  // longer names are cut
constexpr unsigned kMaxNegotiations = 1000;  // option commands per connection

// Options we take part in; libtelnet refuses every other one.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {OPT_CHARSET, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

int clamp_width(int w) {
    if (w <= 0) return kWidthUnknown;
    return std::clamp(w, kWidthMin, kWidthMax);
}

TelnetCodec::TelnetCodec(std::size_t subneg_max)
    : telnet_(telnet_init(kOptions, &TelnetCodec::on_event, 0, this)), subneg_max_(subneg_max) {}

TelnetCodec::~TelnetCodec() {
    if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::start() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet_, TELNET_WILL, OPT_CHARSET);
}

bool TelnetCodec::terminal_changed() {
    const bool c = terminal_changed_;
    terminal_changed_ = false;
    return c;
}

namespace {
// True when a CR in text is not followed by an LF.
bool has_bare_cr(std::string_view text) {
    for (const char* p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        if (p + 1 == end || p[1] != '\n') return true;
    return false;
}
}  // namespace

bool TelnetCodec::plain(std::string_view text) {
    return std::memchr(text.data(), 0xff, text.size()) == nullptr && !has_bare_cr(text);
}

void TelnetCodec::send(std::string_view text) {
    if (text.empty()) return;
    // Text without an IAC byte and without a bare CR goes on the wire as it
    // is: no pass over it and no copy but the one onto the wire.
    if (plain(text)) {
        wire_.append(text);
        return;
    }
    // On the wire a CR is followed by LF or NUL: a bare CR becomes CR NUL.
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) out.push_back('\0');
    }
    telnet_send(telnet_, out.data(), out.size());
}

bool TelnetCodec::width_changed() {
    const bool c = width_changed_;
    width_changed_ = false;
    return c;
}

// The guard reads the command syntax byte by byte (so a command split over
// two reads is no different) and decides what libtelnet sees. Subnegotiations
// other than NAWS never reach it: no client option we do not offer can start
// anything inside libtelnet (compression, environment parsing).
void TelnetCodec::guard_byte(unsigned char c, std::string& pass, TelnetResult& result) {
    switch (guard_) {
    case Guard::data:
        // An IAC is held until the byte after it shows what it starts (it
        // may arrive in the next read).
        if (c == IAC)
            guard_ = Guard::iac;
        else
            pass.push_back(static_cast<char>(c));
        return;
    case Guard::iac:
        spoke_telnet_ = spoke_telnet_ || c != IAC;
        if (c == SB) {
            guard_ = Guard::sb_opt;
            return;
        }
        pass.push_back(static_cast<char>(IAC));
        pass.push_back(static_cast<char>(c));
        if (c >= WILL && c <= DONT) {
            if (++negotiations_ > kMaxNegotiations) result = TelnetResult::too_many_negotiations;
            guard_ = Guard::neg;
        } else {
            guard_ = Guard::data;
        }
        return;
    case Guard::neg:
        pass.push_back(static_cast<char>(c));
        guard_ = Guard::data;
        return;
    case Guard::sb_opt:
        sb_keep_ = (c == OPT_NAWS || c == OPT_TTYPE || c == OPT_CHARSET);
        sb_len_ = 0;
        if (sb_keep_) {
            pass.push_back(static_cast<char>(IAC));
            pass.push_back(static_cast<char>(SB));
            pass.push_back(static_cast<char>(c));
        }
        guard_ = Guard::sb;
        return;
    case Guard::sb:
        if (c == IAC) {
            guard_ = Guard::sb_iac;
            return;
        }
        if (++sb_len_ > subneg_max_) result = TelnetResult::subneg_too_long;
        if (sb_keep_) pass.push_back(static_cast<char>(c));
        return;
    case Guard::sb_iac:
        if (c == IAC) {  // an escaped 255 counts as one byte of the subnegotiation
            if (++sb_len_ > subneg_max_) result = TelnetResult::subneg_too_long;
            if (sb_keep_) pass.append(2, static_cast<char>(IAC));
            guard_ = Guard::sb;
            return;
        }
        // IAC SE ends it; IAC and anything else ends it too, and that
        // command is then read as a command of its own.
        if (sb_keep_) {
            pass.push_back(static_cast<char>(IAC));
            pass.push_back(static_cast<char>(SE));
        }
        guard_ = Guard::data;
        if (c != SE) {
            guard_ = Guard::iac;
            guard_byte(c, pass, result);
        }
        return;
    }
}

TelnetResult TelnetCodec::feed(const char* bytes, std::size_t n) {
    TelnetResult result = TelnetResult::ok;
    std::string pass;
    pass.reserve(n);
    for (std::size_t i = 0; i < n && result == TelnetResult::ok; ++i)
        guard_byte(static_cast<unsigned char>(bytes[i]), pass, result);
    if (result != TelnetResult::ok) return result;
    if (!pass.empty()) telnet_recv(telnet_, pass.data(), pass.size());
    if (failed_) return TelnetResult::protocol_error;
    return result;
}

// CR LF, CR NUL, a lone CR and a lone LF each become one CR.
void TelnetCodec::fold_data(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (last_cr_) {
            last_cr_ = false;
            if (c == '\n' || c == '\0') continue;
        }
        if (c == '\r') {
            data_.push_back('\r');
            last_cr_ = true;
        } else if (c == '\n') {
            data_.push_back('\r');
        } else if (c != '\0') {
            data_.push_back(c);
        }
    }
}

void TelnetCodec::on_naws(const char* p, std::size_t n) {
    if (n != 4) return;  // malformed: ignored, the width stays as it was
    const int w = (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
    const int h = (static_cast<unsigned char>(p[2]) << 8) | static_cast<unsigned char>(p[3]);
    width_ = clamp_width(w);
    height_ = h;  // 0: the client does not know it
    width_changed_ = true;
}

// CHARSET: the answer to our request, or a request of the client's own,
// which is answered with the first set of its list that we know.
void TelnetCodec::on_charset(const char* p, std::size_t n) {
    using terminal::CharsetAnswer;
    if (n == 0) return;
    const auto cmd = static_cast<unsigned char>(p[0]);
    const std::string rest(p + 1, n - 1);
    auto answer_of = [](const std::string& name) {
        terminal::Charset c;
        if (!terminal::parse_charset(name, &c)) return CharsetAnswer::rejected;
        return c == terminal::Charset::utf8    ? CharsetAnswer::utf8
               : c == terminal::Charset::cp437 ? CharsetAnswer::cp437
                                                : CharsetAnswer::rejected;
    };
    if (cmd == CHARSET_ACCEPTED) {
        charset_answer_ = answer_of(rest);
    } else if (cmd == CHARSET_REJECTED) {
        charset_answer_ = CharsetAnswer::rejected;
    } else if (cmd == CHARSET_REQUEST && !rest.empty()) {
        // "[TTABLE] " with a version byte may come first; the separator
        // is the first byte of the list.
        std::string list = rest;
        if (list.rfind("[TTABLE]", 0) == 0) list = list.size() > 9 ? list.substr(9) : "";
        if (list.empty()) return;
        const char sep = list[0];
        std::string chosen;
        CharsetAnswer best = CharsetAnswer::rejected;
        for (std::size_t from = 1; from <= list.size();) {
            std::size_t to = list.find(sep, from);
            if (to == std::string::npos) to = list.size();
            const std::string name = list.substr(from, to - from);
            const CharsetAnswer a = answer_of(name);
            if (a == CharsetAnswer::utf8 || (a == CharsetAnswer::cp437 && best != CharsetAnswer::cp437)) {
                best = a;
                chosen = name;
                if (a == CharsetAnswer::utf8) break;
            }
            from = to + 1;
        }
        std::string reply(1, static_cast<char>(best == CharsetAnswer::rejected ? CHARSET_REJECTED : CHARSET_ACCEPTED));
        reply += chosen;
        telnet_subnegotiation(telnet_, OPT_CHARSET, reply.data(), reply.size());
        charset_answer_ = best;
    } else {
        return;
    }
    terminal_changed_ = true;
}

void TelnetCodec::on_event(telnet_t* t, telnet_event_t* ev, void* self_ptr) {
    auto* self = static_cast<TelnetCodec*>(self_ptr);
    switch (ev->type) {
    case TELNET_EV_DATA: self->fold_data(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: self->wire_.append(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) self->echo_agreed_ = true;
        if (ev->neg.telopt == OPT_CHARSET && !self->charset_asked_) {
            // UTF-8 first: a terminal that takes it gets it.
            self->charset_asked_ = true;
            static const char kRequest[] = "\x01;UTF-8;IBM437;CP437";
            telnet_subnegotiation(t, OPT_CHARSET, kRequest, sizeof kRequest - 1);
        }
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(t);
        break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_IS && ev->ttype.name != nullptr) {
            std::string name;
            for (const char* q = ev->ttype.name; *q && name.size() < kMaxTerminalType; ++q)
                if (*q > 0x20 && *q < 0x7f) name.push_back(*q);
            self->terminal_type_ = name;
            self->terminal_changed_ = true;
        }
        break;
    case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) self->echo_agreed_ = false;
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELNET_TELOPT_NAWS) self->on_naws(ev->sub.buffer, ev->sub.size);
        if (ev->sub.telopt == OPT_CHARSET) self->on_charset(ev->sub.buffer, ev->sub.size);
        break;
    case TELNET_EV_ERROR: self->failed_ = true; break;
    default: break;  // other commands (NOP, AYT, GA, ...) are ignored
    }
}

}  // namespace murm::net
