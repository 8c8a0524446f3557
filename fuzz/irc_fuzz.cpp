// Fuzzes the IRC side of the link: the bytes are a server's stream, cut into
// lines (whole and in pieces: the same lines and the same count of overlong
// ones), each line parsed, and what a PRIVMSG says made into what the chat
// shows, from an IRC user and from a board, or the count a notice of lost
// lines carries (only from its exact text). Nothing longer than an IRC
// line is parsed, and nothing but printable ASCII, CP437 characters and
// complete colour sequences reaches the chat (names: printable ASCII only).
// The bytes are also a caller's talk going the other way: the lines sent
// stay within an IRC line, are valid UTF-8 and hold no control byte but
// IRC's colour codes and the CTCP markers of an action.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/link.h"
#include "server/link/irc_proto.h"
#include "server/net/terminal/charset.h"

using namespace murm::link;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    for (unsigned char c : detail) std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Printable ASCII, CP437 characters (0x80-0xFF) and complete
// "ESC [ digits;... m" colour sequences only.
bool chat_clean(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            if (i + 1 >= s.size() || s[i + 1] != '[') return false;
            std::size_t j = i + 2;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
            if (j >= s.size() || s[j] != 'm') return false;
            i = j;
        } else if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// Well-formed UTF-8: what the terminal layer re-encodes must read back the same.
bool utf8_ok(std::string_view s) {
    using namespace murm::net::terminal;
    InputDecoder d(Charset::utf8);
    std::string out;
    d.decode(s, out, true);
    return !d.take_dropped() && !d.holds_partial();
}

bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// No control byte but IRC's colour (3) and reset (15); characters above
// ASCII as well-formed UTF-8.
bool irc_clean(std::string_view s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != 3 && c != 15) || c == 0x7f) return false;
    return utf8_ok(s);
}

std::string nick_printable(std::string_view nick) {
    std::string out;
    for (char c : nick)
        if (c > ' ' && c <= '~') out.push_back(c);
    return out;
}

void check_message(const std::string& line) {
    IrcMessage m;
    if (!parse_line(line, &m)) return;
    if (line.size() > kMaxLine) fail("a line over the bound was parsed", line);
    if (m.params.size() > kMaxParams) fail("more parameters than allowed", line);
    const bool numeric = m.command.size() == 3 && m.command.find_first_not_of("0123456789") == std::string::npos;
    if (!numeric && (m.command.empty() || m.command.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos))
        fail("a command outside the grammar", line);
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const std::string& p = m.params[i];
        if (p.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) fail("NUL, CR or LF in a parameter", line);
        if (i + 1 < m.params.size() && (p.empty() || p.find(' ') != std::string::npos))
            fail("a middle parameter empty or with a blank", line);
    }
    const std::string nick = nick_of(m.prefix);
    if (nick.find_first_of("!@") != std::string::npos) fail("a nick holding ! or @", line);
    if (m.params.size() >= 2) {
        // A notice of lost lines is read back only from its exact text.
        const uint64_t lost = parse_lost_notice(m.params[1]);
        if (lost != 0 && lost_notice(lost) != m.params[1]) fail("a notice of lost lines read from another text", line);
        for (bool board : {false, true}) {
            const Heard h = hear(nick, board, "irc.example.net", m.params[1]);
            if (!chat_clean(h.text)) fail("more than colour reached the chat in a text", h.text);
            if (h.ok && !printable(h.name)) fail("a control byte reached the chat in a name", h.name);
            if (!board && h.name != nick_printable(nick) + "@irc.example.net" && h.ok)
                fail("an IRC user was shown as someone else", h.name);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);

    LineSplitter whole, cut;
    std::vector<std::string> a, b;
    whole.feed(in, &a);
    uint32_t x = data[0] * 2654435761u + 3;
    for (std::size_t off = 0; off < in.size();) {
        x = x * 1103515245u + 12345u;
        const std::size_t k = std::min<std::size_t>(in.size() - off, 1 + ((x >> 16) % 700));
        cut.feed(std::string_view(in).substr(off, k), &b);
        off += k;
    }
    if (a != b || whole.overlong() != cut.overlong() || whole.partial() != cut.partial())
        fail("lines depend on how the stream was cut");
    for (const std::string& l : a) {
        if (l.size() > kMaxLine) fail("the splitter gave a line over the bound", l);
        if (l.find('\n') != std::string::npos) fail("LF inside a line", l);
        check_message(l);
    }

    // Straight text both ways.
    const std::string shown = irc_to_chat(in);
    if (!chat_clean(shown)) fail("more than colour reached the chat", shown);
    const std::string sent = chat_to_irc(in);
    if (!irc_clean(sent)) fail("a control byte went to IRC", sent);
    if (!chat_clean(irc_to_chat(sent))) fail("more than colour came back from our own text");

    // A caller's talk (his name is at most what the host passes).
    const std::string name = in.substr(0, std::min<std::size_t>(in.size(), data[0] % (LINK_NAME_MAX + 1)));
    for (bool action : {false, true}) {
        const auto lines = say_lines("#chat-room", name, in, action, 4);
        if (lines.size() > 4) fail("more lines than asked for");
        for (const std::string& l : lines) {
            if (l.size() > kMaxLine) fail("a line to send over the bound", l);
            if (l.rfind("PRIVMSG #chat-room :", 0) != 0) fail("a line to send lost its head", l);
            std::string body = l.substr(20);
            if (action) {
                if (body.rfind("\x01" "ACTION ", 0) != 0 || body.back() != '\x01') fail("an action lost its markers", l);
                body = body.substr(8, body.size() - 9);
            }
            if (!irc_clean(body)) fail("a control byte in a line to send", l);
            IrcMessage m;
            if (!parse_line(l, &m) || m.command != "PRIVMSG" || m.params.size() != 2 || m.params[0] != "#chat-room")
                fail("a line we send is not a PRIVMSG to the channel", l);
        }
    }
    return 0;
}
