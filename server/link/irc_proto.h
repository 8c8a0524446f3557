// The IRC side of the link as pure functions: a strict parser of one server
// line, the splitter that cuts the byte stream into bounded lines, the text
// conversions between the chat's colour sequences and IRC's control codes,
// the lines a caller's talk becomes, and the small clocks of the link
// (reconnect back-off, send pacing, notice limiting). Nothing here touches a
// socket, so each is tested with tables of cases.
//
// Hand-written on purpose: no maintained IRC message library is packaged
// for the platform, and the grammar (RFC 1459/2812 section 2.3.1) is small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murm::link {

// RFC 1459: a line is at most 512 bytes with its CR LF.
inline constexpr std::size_t kMaxLine = 510;
inline constexpr std::size_t kMaxParams = 15;

struct IrcMessage {
    std::string prefix;               // without the ':'; empty when absent
    std::string command;              // upper case letters or three digits
    std::vector<std::string> params;  // the trailing one included, without its ':'
};

// Parses one line (without CR LF). False for anything outside the grammar:
// empty, a NUL, CR or LF inside, an empty prefix or command, a command that
// is neither letters nor three digits, more than 15 parameters, or a line
// longer than kMaxLine. Message tags ("@...") are skipped.
bool parse_line(std::string_view line, IrcMessage* out);

// The nick of a prefix "nick!user@host" (or the whole prefix: a server).
std::string nick_of(std::string_view prefix);

// IRC's case folding (RFC 1459): A-Z and []\^ fold to a-z and {}|~.
std::string irc_lower(std::string_view s);
bool irc_equal(std::string_view a, std::string_view b);

// A valid channel name: '#' or '&', 2 to 50 bytes, no blank, comma, BEL or
// control byte.
bool valid_channel(std::string_view name);
// A valid nick: 1 to 30 bytes of letters, digits and -[]\`^{}|_, not
// starting with a digit or '-'.
bool valid_nick(std::string_view nick);

// Cuts the bytes from the server into lines of at most kMaxLine bytes. A
// line ends at LF (a CR before it is dropped). Bytes of a longer line are
// thrown away up to its end and the line is counted in overlong(); a half
// line waits for the rest, within the same bound.
class LineSplitter {
public:
    void feed(std::string_view bytes, std::vector<std::string>* lines);
    std::size_t overlong() const { return overlong_; }
    bool partial() const { return !buf_.empty() || discarding_; }
    void reset();

private:
    std::string buf_;
    bool discarding_ = false;
    std::size_t overlong_ = 0;
};

// Text from IRC for a caller's screen. The bytes are UTF-8 (Latin-1 when
// they are not valid UTF-8) and become the host's characters as an 8-bit
// caller's typing does: ASCII, CP437 bytes, else each character's ASCII
// form. mIRC colour codes become the chat's colour sequences, every other
// control (bold, underline, CTCP markers, ESC, BEL, ...) is removed. The
// result holds printable ASCII, CP437 characters and colour sequences only.
std::string irc_to_chat(std::string_view text);

// Text of the chat for IRC: colour sequences become mIRC colour codes (a
// reset becomes ^O), any other escape sequence and control byte is removed,
// and CP437 characters (bytes from 0x80 up) become UTF-8.
std::string chat_to_irc(std::string_view text);

// The PRIVMSG lines that carry what a caller said: talk as "<name> text",
// an action as a CTCP ACTION "<name> rest", where rest is the action after
// the leading name (the whole action when it does not start with it), so
// that another board can credit it to the caller. Each "\r" of the text
// starts a new line; a piece too long for one line is split at a blank
// where it can be, never inside a character. At most max_lines lines;
// empty pieces send nothing.
inline constexpr std::size_t kMaxPayload = 400;  // leaves room for the relay's prefix
std::vector<std::string> say_lines(std::string_view channel, std::string_view name, std::string_view text,
                                   bool action, std::size_t max_lines = 4);

// What a PRIVMSG to a channel said, as the chat shows it.
struct Heard {
    bool ok = false;      // false: nothing to show (another CTCP, empty text)
    bool action = false;
    std::string name;     // nick@network; name@nick for "<name> ..." from a board;
                          // printable only (a nick's other bytes are left out)
    std::string text;     // for the chat's screen (irc_to_chat)
};
// board: the speaker is one of the boards the sysop trusts (is_board); only
// then is a leading "<name> " taken as the name of that board's caller.
// Anyone else is an IRC user, shown with all he said.
Heard hear(std::string_view nick, bool board, std::string_view network, std::string_view text);

// An irc_boards entry: a nick, or a mask nick!user@host where '*' and '?'
// are wildcards (printable, no blank or comma).
bool valid_board(std::string_view entry);
// Whether the prefix (nick!user@host) of a line is one of the boards: an
// entry without '!' names the nick alone; a mask must match the whole
// prefix. IRC case folding throughout.
bool is_board(const std::vector<std::string>& boards, std::string_view prefix);

// The notice a link sends to its IRC channel when lines of its board were
// not sent ("68 lines from this board were not sent: its link was busy"),
// so that other boards and IRC users learn of the gap; and the count another
// board's link reads back from such a text (0: not such a notice).
std::string lost_notice(uint64_t lines);
uint64_t parse_lost_notice(std::string_view text);

// Milliseconds to wait before reconnect attempt n (0, 1, ...): 1 s doubling
// up to cap_ms.
int64_t backoff_ms(int attempt, int64_t cap_ms);

// The next nick to try after the server said the last one is taken: the
// base with a digit that counts up (base, base1 .. base9), cut to 30 bytes.
std::string nick_for(std::string_view base, int attempt);

// A token bucket: `rate` events per second with a burst of `burst`.
class TokenBucket {
public:
    TokenBucket(double rate, double burst) : rate_(rate), burst_(burst), tokens_(burst) {}
    // Takes one token at now_ms when there is one.
    bool take(int64_t now_ms);
    // Milliseconds until a token is there (0 when there is one now).
    int64_t wait_ms(int64_t now_ms);

private:
    void refill(int64_t now_ms);
    double rate_, burst_, tokens_;
    int64_t last_ms_ = -1;
};

}  // namespace murm::link
