// Telnet for one connection: a guard that bounds subnegotiations and drops
// every one but NAWS, TTYPE and CHARSET before the bytes reach libtelnet,
// libtelnet for option
// negotiation (which cannot loop) and IAC escaping, and line-end folding so
// that CR LF, CR NUL, CR and a lone LF all reach the caller's input as one CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/net/terminal/charset.h"

struct telnet_t;
union telnet_event_t;

namespace murm::net {

// What feed() found.
enum class TelnetResult {
    ok,
    subneg_too_long,        // a subnegotiation passed the cap
    too_many_negotiations,  // far more option commands than any client sends
    protocol_error,         // libtelnet gave up on the stream
};

constexpr int kWidthUnknown = 80;  // width when the client reports 0 or nothing
constexpr int kWidthMin = 20;      // narrowest width accepted
constexpr int kWidthMax = 255;     // widest (the account keeps it in one byte)

// Clamps a NAWS width to the accepted range; 0 means unknown.
int clamp_width(int naws_width);

class TelnetCodec {
public:
    explicit TelnetCodec(std::size_t subneg_max);
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Our opening offer: WILL ECHO, WILL SGA, DO NAWS, DO TTYPE, WILL
    // CHARSET. Bytes go to wire().
    void start();
    // Bytes from the network. Typed data is appended to data() (line ends
    // folded to CR), negotiation answers to wire().
    TelnetResult feed(const char* bytes, std::size_t n);
    // Text for the caller, IAC escaped and a bare CR sent as CR NUL,
    // appended to wire().
    void send(std::string_view text);
    // True when send() would put the text on the wire as it is (no IAC
    // byte, no bare CR).
    static bool plain(std::string_view text);

    std::string& data() { return data_; }  // typed bytes not yet taken
    std::string& wire() { return wire_; }  // bytes to write to the socket
    const std::string& wire() const { return wire_; }

    bool spoke_telnet() const { return spoke_telnet_; }  // the client sent any IAC command
    bool echo_agreed() const { return echo_agreed_; }    // it lets us echo (DO ECHO)
    int width() const { return width_; }                 // screen width (kWidthUnknown until NAWS)
    int height() const { return height_; }               // screen rows from NAWS, 0 until known
    bool width_changed();                                // true once per NAWS report
    // What the terminal said of itself: its answer to our CHARSET request
    // (or the set we accepted from its own request) and its terminal type.
    terminal::CharsetAnswer charset_answer() const { return charset_answer_; }
    const std::string& terminal_type() const { return terminal_type_; }
    bool terminal_changed();                             // true once after either changed

private:
    static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
    void guard_byte(unsigned char c, std::string& pass, TelnetResult& result);
    void fold_data(const char* p, std::size_t n);
    void on_naws(const char* p, std::size_t n);
    void on_charset(const char* p, std::size_t n);

    enum class Guard : uint8_t { data, iac, neg, sb_opt, sb, sb_iac };

    telnet_t* telnet_ = nullptr;
    std::size_t subneg_max_;       // cap on one subnegotiation's bytes
    Guard guard_ = Guard::data;    // guard's place in the command syntax
    bool sb_keep_ = false;         // the current subnegotiation is passed on (NAWS)
    std::size_t sb_len_ = 0;       // bytes of the current subnegotiation so far
    unsigned negotiations_ = 0;    // option commands received
    bool last_cr_ = false;         // the previous data byte was CR
    bool spoke_telnet_ = false;
    bool echo_agreed_ = false;
    bool width_changed_ = false;
    bool failed_ = false;          // libtelnet reported an unrecoverable error
    int width_ = kWidthUnknown;
    int height_ = 0;
    bool charset_asked_ = false;   // our CHARSET REQUEST went out
    bool terminal_changed_ = false;
    terminal::CharsetAnswer charset_answer_ = terminal::CharsetAnswer::none;
    std::string terminal_type_;
    std::string data_;
    std::string wire_;
};

}  // namespace murm::net
