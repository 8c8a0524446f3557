// Pure functions of the IRC link; see irc_proto.h.
#include "server/link/irc_proto.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "server/net/terminal/charset.h"

namespace murm::link {

namespace {

constexpr char ESC = 27;
constexpr char CTCP = 1;
constexpr char IRC_COLOUR = 3, IRC_HEX_COLOUR = 4, IRC_RESET = 15;
// Bounds both what valid_nick accepts and what nick_for builds, so a nick made from a valid base
// stays valid.
constexpr std::size_t kMaxNick = 30;
constexpr std::size_t kMaxChannel = 50;
constexpr std::size_t kMaxRelayName = 30;  // "<name> " of another host's caller

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The chat's sequence for each of the 16 mIRC colours (foreground only).
const char* const kIrcToAnsi[16] = {
    "\x1b[1;37m", "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[1;31m", "\x1b[0;31m",
    "\x1b[0;35m", "\x1b[0;33m", "\x1b[1;33m", "\x1b[1;32m", "\x1b[0;36m", "\x1b[1;36m",
    "\x1b[1;34m", "\x1b[1;35m", "\x1b[1;30m", "\x1b[0;37m",
};
// mIRC colour of ANSI colour 0..7, plain and bright.
const int kAnsiToIrc[2][8] = {{1, 5, 3, 7, 2, 6, 10, 15}, {14, 4, 9, 8, 12, 13, 11, 0}};

// Up to two digits at s[*i]; -1 when there is none.
int take_number(std::string_view s, std::size_t* i) {
    // *i moves only past digits that were used. In "123" the result is 12 and the '3' stays behind
    // as text.
    if (*i >= s.size() || !is_digit(s[*i])) return -1;
    int v = s[(*i)++] - '0';
    if (*i < s.size() && is_digit(s[*i])) v = v * 10 + (s[(*i)++] - '0');
    return v;
}

// Cuts text to at most n bytes, at a blank when there is one in its second
// half; returns the piece and leaves the rest (without that blank) in *text.
std::string cut_piece(std::string* text, std::size_t n) {
    if (text->size() <= n) {
        std::string all = std::move(*text);
        text->clear();
        return all;
    }
    // The search includes index n itself, so a word ending exactly at n bytes still fits whole.
    // With n = 10, a blank below index 5 is ignored, as it would leave a very short piece.
    std::size_t at = text->rfind(' ', n);
    std::size_t skip = 1;
    if (at == std::string::npos || at < n / 2) {
        at = n;
        skip = 0;
        // Never cut inside a colour code: back up to its start.
        for (std::size_t k = at; k > 0 && at - k < 6; --k) {
            // A code that is already complete within the last six bytes also moves to the next
            // piece, together with the text it colours.
            if ((*text)[k - 1] == IRC_COLOUR) {
                at = k - 1;
                break;
            }
        }
        // The code starts the text, so backing up would give an empty piece and the loop in
        // say_lines would never get further. Cutting at n guarantees progress; the same holds for
        // the character check below.
        if (at == 0) at = n;
        // Nor inside a character: back up to the byte that starts it.
        while (at > 0 && (static_cast<unsigned char>((*text)[at]) & 0xC0) == 0x80) --at;
        if (at == 0) at = n;
    }
    std::string piece = text->substr(0, at);
    text->erase(0, at + skip);
    return piece;
}

}  // namespace

// ":bob!u@h privmsg #a :hi there" gives prefix "bob!u@h", command "PRIVMSG" and params "#a" and
// "hi there". On false, *out may already hold a prefix or some params, so only the return value
// tells whether to use it.
bool parse_line(std::string_view line, IrcMessage* out) {
    *out = IrcMessage{};
    if (line.empty() || line.size() > kMaxLine) return false;
    for (char c : line)
        if (c == '\0' || c == '\r' || c == '\n') return false;
    std::size_t i = 0;
    if (line[0] == '@') {  // tags, not asked for; passed over
        i = line.find(' ');
        if (i == std::string_view::npos) return false;
        while (i < line.size() && line[i] == ' ') ++i;
    }
    if (i < line.size() && line[i] == ':') {
        const std::size_t end = line.find(' ', i);
        // Refuses a prefix with no command after it, and a ':' with nothing behind it.
        if (end == std::string_view::npos || end == i + 1) return false;
        out->prefix = std::string(line.substr(i + 1, end - i - 1));
        i = end;
        while (i < line.size() && line[i] == ' ') ++i;
    }
    std::size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view cmd = line.substr(i, end - i);
    if (cmd.empty()) return false;
    // A command is either exactly three digits or letters throughout; anything mixed is refused.
    const bool numeric = cmd.size() == 3 && std::all_of(cmd.begin(), cmd.end(), is_digit);
    if (!numeric && !std::all_of(cmd.begin(), cmd.end(), is_letter)) return false;
    out->command = std::string(cmd);
    for (auto& c : out->command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    i = end;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        // Checked before adding, so a line with too many parameters is refused whole instead of
        // being passed on cut short.
        if (out->params.size() == kMaxParams) return false;
        // The last parameter keeps its blanks and further colons, and may be empty: "TOPIC #a :"
        // yields "#a" and "".
        if (line[i] == ':') {
            out->params.emplace_back(line.substr(i + 1));
            break;
        }
        end = line.find(' ', i);
        if (end == std::string_view::npos) end = line.size();
        out->params.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

// A prefix without '!' or '@', such as a server name, comes back whole, because substr takes npos
// as "to the end".
std::string nick_of(std::string_view prefix) {
    const std::size_t bang = prefix.find_first_of("!@");
    return std::string(prefix.substr(0, bang));
}

// In IRC's traditional case mapping []\^ are the capitals of {}|~, so "Bob[A]" and "bob{a}" are
// the same nick. Map keys and comparisons have to go through this folding on both sides.
std::string irc_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '[') c = '{';
        else if (c == ']') c = '}';
        else if (c == '\\') c = '|';
        else if (c == '^') c = '~';
    }
    return out;
}

bool irc_equal(std::string_view a, std::string_view b) { return irc_lower(a) == irc_lower(b); }

// A blank or comma would split the name in a command's parameters or channel list. Bytes from 0x80
// up are accepted.
bool valid_channel(std::string_view name) {
    if (name.size() < 2 || name.size() > kMaxChannel || (name[0] != '#' && name[0] != '&')) return false;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || c == ',' || u == 0x7f) return false;
    }
    return true;
}

bool valid_nick(std::string_view nick) {
    if (nick.empty() || nick.size() > kMaxNick || is_digit(nick[0]) || nick[0] == '-') return false;
    for (char c : nick) {
        if (!is_letter(c) && !is_digit(c) && std::string_view("-[]\\`^{}|_").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// Chunks may end anywhere, even between CR and LF; buf_ and discarding_ carry the unfinished line
// over to the next call. Complete lines are appended to *lines, which is not cleared here.
void LineSplitter::feed(std::string_view bytes, std::vector<std::string>* lines) {
    for (char c : bytes) {
        if (c == '\n') {
            if (!discarding_) {
                // Only a CR right before the LF is removed. Any other stays in the line, and
                // parse_line then refuses it, as it does the empty lines pushed here.
                if (!buf_.empty() && buf_.back() == '\r') buf_.pop_back();
                lines->push_back(std::move(buf_));
            }
            buf_.clear();
            discarding_ = false;
            continue;
        }
        if (discarding_) continue;
        // Only the CR of a CR LF may come on top of kMaxLine bytes.
        if (buf_.size() > kMaxLine || (buf_.size() == kMaxLine && c != '\r')) {
            // Counted once per line: discarding_ then swallows the rest up to the next LF, so buf_
            // never grows beyond kMaxLine + 1 bytes.
            ++overlong_;
            discarding_ = true;
            buf_.clear();
            continue;
        }
        buf_.push_back(c);
    }
}

// Without this, half a line from one stream would become the start of the next one's first line.
// The overlong_ count is kept.
void LineSplitter::reset() {
    buf_.clear();
    discarding_ = false;
}

std::string irc_to_chat(std::string_view text) {
    // Characters first, as an 8-bit caller's typing: bytes from 0x80 up are
    // then CP437 characters, which each reader's terminal gets in its set.
    const std::string decoded = net::terminal::decode_network_text(text);
    const std::string_view s = decoded;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == IRC_COLOUR) {
            std::size_t j = i + 1;
            const int fg = take_number(s, &j);
            // The comma belongs to the code only when a digit follows. "\x03" "4,1hi" becomes
            // "\x1b[1;31mhi", while "\x03" "4, hi" keeps ", hi" as text.
            if (fg >= 0 && j + 1 < s.size() && s[j] == ',' && is_digit(s[j + 1])) {
                ++j;
                take_number(s, &j);  // background: not shown
            }
            // 16 and above are colours the chat has no sequence for; no colour is "back to normal".
            if (fg < 0) out += "\x1b[0m";
            else if (fg < 16) out += kIrcToAnsi[fg];
            // j is the first byte after the code; the loop's own ++i brings i there.
            i = j - 1;
        } else if (c == IRC_HEX_COLOUR) {
            std::size_t j = i + 1;
            for (int k = 0; k < 6 && j < s.size() && is_hex(s[j]); ++k) ++j;
            i = j - 1;
        } else if (c == IRC_RESET) {
            out += "\x1b[0m";
        } else if (c == ESC) {
            // A terminal sequence from the network goes whole: ESC [ ... final, or ESC and one byte.
            std::size_t j = i + 1;
            if (j < s.size() && s[j] == '[') {
                ++j;
                while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) < 0x40) ++j;
            }
            // i lands on the final byte, which the loop then steps over. A sequence cut off by the
            // end of the text takes the rest with it.
            i = j < s.size() ? j : s.size() - 1;
        } else if (c >= 32 && c != 0x7f) {
            // ESC is never copied from the input, so each sequence in the result was written by
            // this function and ends in 'm'. hear relies on that when it looks for visible
            // characters.
            out.push_back(static_cast<char>(c));
        }  // every other control byte, CTCP markers among them, goes
    }
    return out;
}

std::string chat_to_irc(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ESC) {
            // ESC [ params final; only SGR ('m') means anything here.
            std::size_t j = i + 1;
            if (j < s.size() && s[j] == '[') {
                ++j;
                const std::size_t params = j;
                while (j < s.size() && (is_digit(s[j]) || s[j] == ';')) ++j;
                if (j < s.size() && s[j] == 'm') {
                    bool bright = false;
                    int colour = -1;
                    // "ESC[m" without parameters means the same as "ESC[0m".
                    bool reset = j == params;
                    std::size_t k = params;
                    while (k < j) {
                        int v = 0;
                        while (k < j && is_digit(s[k])) v = std::min(v * 10 + (s[k++] - '0'), 999);
                        // After the last parameter this leaves k one past j, which also ends the
                        // loop.
                        ++k;  // the ';'
                        if (v == 0) reset = true, bright = false;
                        else if (v == 1) bright = true;
                        else if (v >= 30 && v <= 37) colour = v - 30;
                    }
                    // A colour wins over a reset in the same sequence: "ESC[0;33m" sends only
                    // colour 07, and "ESC[1;31m" sends 04. Brightness counts only within its own
                    // sequence.
                    if (colour >= 0) {
                        const int irc = kAnsiToIrc[bright ? 1 : 0][colour];
                        out.push_back(IRC_COLOUR);
                        // Two digits are needed even below 10. Red followed by the text "5" goes
                        // out as 04 then 5; with a single digit the reader would take 45 as the
                        // colour.
                        out += std::to_string(irc / 10) + std::to_string(irc % 10);
                    } else if (reset) {
                        out.push_back(IRC_RESET);
                    }
                }
                if (j < s.size()) i = j;
                else i = s.size() - 1;
            }
            continue;
        }
        // This also drops CR, LF and the CTCP marker, so a caller's text can neither end the IRC
        // line early nor close an ACTION.
        if (c >= 32 && c != 0x7f) out.push_back(static_cast<char>(c));
    }
    // CP437 characters (typed by 8-bit callers) go out as UTF-8.
    return net::terminal::encode_output(out, net::terminal::Charset::utf8);
}

// Each result is a full PRIVMSG without CR LF, and the name is repeated on each one: "hi\rthere"
// from Ann gives "<Ann> hi" and "<Ann> there". Blank pieces produce nothing and do not count
// towards max_lines, so the result may be empty.
std::vector<std::string> say_lines(std::string_view channel, std::string_view name, std::string_view text,
                                   bool action, std::size_t max_lines) {
    std::vector<std::string> out;
    const std::string head = "PRIVMSG " + std::string(channel) + " :" + (action ? "\x01" "ACTION " : "");
    const std::string tail = action ? "\x01" : "";
    const std::string who = "<" + chat_to_irc(name) + "> ";
    // An action names its actor once, in front.
    if (action && !name.empty() && text.size() > name.size() && text.substr(0, name.size()) == name &&
        text[name.size()] == ' ')
        text.remove_prefix(name.size() + 1);
    std::size_t start = 0;
    while (start <= text.size() && out.size() < max_lines) {
        std::size_t end = text.find('\r', start);
        if (end == std::string_view::npos) end = text.size();
        // Converted before cutting, since UTF-8 takes more bytes than the chat's characters and
        // room is counted in bytes as sent.
        std::string piece = chat_to_irc(text.substr(start, end - start));
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        while (!piece.empty() && out.size() < max_lines) {
            // kMaxPayload covers what follows the colon, not the command and channel. The 9 are
            // the eight bytes of "\x01" "ACTION " and the closing marker. The subtraction is
            // unsigned, so the name must leave room.
            const std::size_t room = kMaxPayload - who.size() - (action ? 9 : 0);
            const std::string part = cut_piece(&piece, room);
            if (part.find_first_not_of(' ') == std::string::npos) continue;
            out.push_back(head + who + part + tail);
        }
        start = end + 1;
    }
    return out;
}

// From board "hub", "<Ann> hi" becomes name "Ann@hub" and text "hi". From any other nick the same
// line is "hub@" plus the network, with the text unchanged. ok is set only at the end, so each
// early return means there is nothing to show.
Heard hear(std::string_view nick, bool board, std::string_view network, std::string_view text) {
    Heard h;
    std::string_view body = text;
    if (!body.empty() && body[0] == CTCP) {
        body.remove_prefix(1);
        // The closing marker is optional, so an action that lost it is still shown.
        if (!body.empty() && body.back() == CTCP) body.remove_suffix(1);
        if (body.substr(0, 7) != "ACTION ") return h;  // VERSION, PING ...: not chat
        body.remove_prefix(7);
        h.action = true;
    }
    // A server may pass on a nick outside the grammar; the chat gets its
    // printable bytes only.
    std::string who;
    for (char c : nick)
        if (c > ' ' && c <= '~') who.push_back(c);
    if (who.empty()) return h;
    h.name = who + "@" + std::string(network);
    if (board && body.size() > 2 && body[0] == '<') {
        // "<name> text": a caller of that board, shown as name@its nick.
        const std::size_t close = body.find("> ");
        // The name is close - 1 bytes long, hence 1 to kMaxRelayName. If this or the check below
        // fails, the whole text stays as the nick's own words.
        if (close != std::string_view::npos && close > 1 && close <= kMaxRelayName + 1) {
            const std::string relayed(body.substr(1, close - 1));
            // An '@' within the name would blur which part of name@nick tells where the caller is.
            const bool printable = std::all_of(relayed.begin(), relayed.end(), [](char c) {
                return c >= ' ' && c <= '~' && c != '@' && c != '<' && c != '>';
            });
            if (printable && relayed.find_first_not_of(' ') != std::string::npos) {
                h.name = relayed + "@" + who;
                body.remove_prefix(close + 2);
            }
        }
    }
    h.text = irc_to_chat(body);
    // Something to see: a character that is neither a blank nor part of a colour sequence.
    bool in_seq = false;
    for (char c : h.text) {
        if (c == ESC) in_seq = true;
        else if (in_seq) in_seq = c != 'm';
        else if (c != ' ') h.ok = true;
    }
    return h;
}

namespace {

// A glob of '*' (any run) and '?' (one byte) against folded text.
bool glob(std::string_view pat, std::string_view s) {
    // star is the last '*' seen and mark the place in s up to which it has swallowed text. Going
    // back to the latest star alone is enough, which avoids recursion. "a*c" on "abcc": the star
    // first takes nothing, then "b", then "bc", and the final 'c' matches.
    std::size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
    while (i < s.size()) {
        if (p < pat.size() && (pat[p] == '?' || pat[p] == s[i])) {
            ++p, ++i;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = i;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // The text is used up, so whatever is left of the pattern may only be stars, which match
    // nothing.
    return p == pat.size();
}

bool mask_byte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > ' ' && u < 0x7f && c != ',';
}

}  // namespace

// Accepts a plain nick such as "hub", or a mask with all three parts, such as "hub!*@*". Wildcards
// are possible only in the mask form, since valid_nick refuses them.
bool valid_board(std::string_view entry) {
    const std::size_t bang = entry.find('!');
    if (bang == std::string_view::npos) return entry.find('@') == std::string_view::npos && valid_nick(entry);
    const std::size_t at = entry.find('@', bang);
    if (bang == 0 || at == std::string_view::npos || at == bang + 1 || at + 1 == entry.size()) return false;
    // Exactly one '!' and one '@', in that order, keep the three parts unambiguous.
    if (entry.size() > 200 || entry.find('!', bang + 1) != std::string_view::npos ||
        entry.find('@', at + 1) != std::string_view::npos || entry.substr(0, bang).find('@') != std::string_view::npos)
        return false;
    return std::all_of(entry.begin(), entry.end(), mask_byte);
}

// An entry without '!' is compared with the nick alone, whatever the user and host; a mask has to
// match the whole prefix. Both sides are folded first, as glob compares bytes exactly. An empty
// list matches nobody.
bool is_board(const std::vector<std::string>& boards, std::string_view prefix) {
    const std::string who = irc_lower(prefix);
    const std::string nick = irc_lower(nick_of(prefix));
    for (const auto& b : boards) {
        const std::string pat = irc_lower(b);
        if (pat.find('!') == std::string::npos ? pat == nick : glob(pat, who)) return true;
    }
    return false;
}

int64_t backoff_ms(int attempt, int64_t cap_ms) {
    int64_t ms = 1000;
    // Attempt 0 waits 1000 ms and attempt 3 waits 8000; with a cap of 60000, attempt 6 reaches
    // 64000 and is clipped. Stopping at the cap also keeps a large attempt count from overflowing.
    for (int i = 0; i < attempt && ms < cap_ms; ++i) ms *= 2;
    return std::min(ms, cap_ms);
}

namespace {
// These texts are a format between boards as well as words to read: parse_lost_notice compares
// them byte for byte, so boards with different wording do not recognise each other's notices.
constexpr std::string_view kLostOne = " line from this board was not sent: its link was busy";
constexpr std::string_view kLostMany = " lines from this board were not sent: its link was busy";
constexpr std::size_t kLostDigitsMax = 12;  // a count a link can have reached, and no more
}  // namespace

std::string lost_notice(uint64_t lines) {
    return std::to_string(lines) + std::string(lines == 1 ? kLostOne : kLostMany);
}

// Returns the count, or 0 for text that is not such a notice. Only the exact form lost_notice
// writes is accepted.
uint64_t parse_lost_notice(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // No count is written with a leading zero, and twelve digits fit easily in 64 bits. Testing
    // digits == 0 first also keeps text[0] from being read on empty text.
    if (digits == 0 || digits > kLostDigitsMax || text[0] == '0') return 0;
    uint64_t n = 0;
    for (std::size_t i = 0; i < digits; ++i) n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    // The wording must agree with the number, so "1 lines ..." is refused.
    return text.substr(digits) == (n == 1 ? kLostOne : kLostMany) ? n : 0;
}

std::string nick_for(std::string_view base, int attempt) {
    std::string b(base.substr(0, kMaxNick));
    if (attempt <= 0) return b;
    const std::string tail = std::to_string(attempt);
    // The base gives way to the number, so tries stay distinct at full length: a 30-byte base with
    // attempt 3 becomes its first 29 bytes and "3".
    if (b.size() + tail.size() > kMaxNick) b.resize(kMaxNick - tail.size());
    return b + tail;
}

void TokenBucket::refill(int64_t now_ms) {
    // A negative last_ms_ means no call yet, so the first one only starts the clock. At rate 2,
    // 250 ms add half a token, never going above burst_; a clock that went back adds nothing.
    if (last_ms_ >= 0 && now_ms > last_ms_) tokens_ = std::min(burst_, tokens_ + rate_ * double(now_ms - last_ms_) / 1000.0);
    last_ms_ = now_ms;
}

bool TokenBucket::take(int64_t now_ms) {
    refill(now_ms);
    // A refused take costs nothing, and the fraction gathered so far is kept.
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
}

// Tells how long until take can succeed, without taking: 0.4 tokens at rate 2 give 300 ms.
// Rounding up keeps the caller from coming back a fraction too early. A rate of zero or less
// returns 0 to avoid the division, so there 0 does not promise a token.
int64_t TokenBucket::wait_ms(int64_t now_ms) {
    refill(now_ms);
    if (tokens_ >= 1.0 || rate_ <= 0) return 0;
    return static_cast<int64_t>(std::ceil((1.0 - tokens_) * 1000.0 / rate_));
}

}  // namespace murm::link
