// Gathers typed characters into a line where the host core does not: the
// login dialog (before a caller has a line in the core) and callers whose
// client edits lines itself (netcat, telnet in line mode). Only printable
// characters are kept, so nothing typed here can carry a control sequence.
#pragma once

#include <cstddef>
#include <string>

namespace murm::net {

enum class EchoMode {
    plain,   // echo what is typed
    hidden,  // echo nothing (a password); 8-bit characters are kept
    none,    // the client echoes for itself
};

class LineEditor {
public:
    // Starts a new line of at most maxlen characters.
    void reset(std::size_t maxlen, EchoMode mode);
    // One typed byte (line ends already folded to CR). Echo is appended to
    // `echo`. True when the byte completed the line.
    bool feed(unsigned char c, std::string& echo);
    // The completed line; the editor starts over in the same mode.
    std::string take();
    EchoMode mode() const { return mode_; }
    void set_mode(EchoMode mode) { mode_ = mode; }  // keeps what is typed so far
    const std::string& pending() const { return text_; }
    bool overflowed() const { return overflowed_; }  // characters past maxlen were left out
    bool left_out() const { return left_out_; }      // 8-bit characters were left out

private:
    std::string text_;
    std::size_t maxlen_ = 255;
    bool overflowed_ = false;
    bool left_out_ = false;
    EchoMode mode_ = EchoMode::plain;
};

// True for a byte that may stand in a line: printable ASCII, or (when
// eight_bit) a byte from 0xA0 up. Controls, DEL and C1 bytes never may.
bool printable_byte(unsigned char c, bool eight_bit);

}  // namespace murm::net
