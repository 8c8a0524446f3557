// A caller's character set: what his terminal sends and shows (UTF-8, CP437
// or plain ASCII). Input is decoded into what the host's input takes, which
// is ASCII (letters transliterated to their nearest ASCII form) or, where
// the host's own input takes 8-bit characters, CP437 bytes; output, whose
// texts may hold CP437 bytes, is encoded for the terminal. Pure functions of
// bytes: nothing here knows of sockets or lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace murm::net::terminal {

enum class Charset : uint8_t {
    ascii = 0,  // 7-bit: 8-bit output is shown as its nearest ASCII
    cp437 = 1,  // the PC's 8-bit set, as BBS terminals show it
    utf8 = 2,
};

const char* charset_name(Charset c);  // "ASCII", "CP437", "UTF-8"
// Reads a set's name as a caller or a client may write it ("utf8",
// "UTF-8", "IBM437", "cp437", "ascii", "US-ASCII"), ignoring case.
bool parse_charset(std::string_view name, Charset* out);

// What telnet told of the terminal: its answer to our CHARSET request and
// its terminal type (empty when it gave none).
enum class CharsetAnswer : uint8_t { none, utf8, cp437, rejected };

// The set a telnet caller gets before he picks one, in this order: a
// terminal that accepts UTF-8 (CHARSET), a known UTF-8 terminal type, a
// terminal that accepts CP437, a known BBS terminal type (CP437), else ASCII.
Charset detect_charset(CharsetAnswer answer, std::string_view terminal_type);

// Unicode of a CP437 byte (0x00-0x7F are ASCII, controls stay controls).
char32_t cp437_to_unicode(unsigned char b);
// The CP437 byte of a character, or 0 when CP437 has none (ASCII is itself).
unsigned char unicode_to_cp437(char32_t cp);
// The nearest ASCII form of a character ("e" for é, "ue" for ü, "'" for ’,
// "..." for …), "" when it has none (☕, 中). ASCII is itself.
std::string ascii_form(char32_t cp);

// Decodes one caller's typing. UTF-8 input is checked byte by byte: a
// broken sequence (a stray continuation byte, a lead byte cut short,
// overlong forms, surrogates, values past U+10FFFF) is dropped and counted
// as a character that could not be sent; an unfinished sequence waits for
// the next bytes. An ASCII caller's 8-bit bytes are read as UTF-8 too
// (they are usually a UTF-8 terminal that did not say so).
class InputDecoder {
public:
    explicit InputDecoder(Charset c = Charset::ascii) : charset_(c) {}
    void set_charset(Charset c);  // a held partial sequence is dropped
    Charset charset() const { return charset_; }

    // Appends the text of `bytes` to `out`: ASCII and controls as they are,
    // other characters as their ASCII form, or, when eight_bit, as their
    // CP437 byte where they have one.
    void decode(std::string_view bytes, std::string& out, bool eight_bit);
    // True once after characters were dropped (no ASCII form, broken UTF-8).
    bool take_dropped();
    bool holds_partial() const { return need_ > 0; }

private:
    void character(char32_t cp, std::string& out, bool eight_bit);
    void start(char32_t bits, int need, char32_t min);  // a lead byte

    Charset charset_;
    char32_t cp_ = 0;      // the sequence being read
    char32_t min_ = 0;     // smallest value its length may encode
    int need_ = 0;         // continuation bytes still due
    bool dropped_ = false;
};

// Output for a terminal: bytes 0x80-0xFF are CP437 characters, re-encoded
// as UTF-8 or as their nearest ASCII ("+", "-", "|" for box lines); bytes
// below 0x80 (text, controls, colour and cursor sequences) pass unchanged.
// In ASCII an 8-bit character inside an open escape sequence is put after
// a CAN that ends it, so that its ASCII form cannot go on with it.
std::string encode_output(std::string_view text, Charset c);
// True when encode_output would return the text as it is (CP437, or no
// 8-bit byte in it): the caller can send the text itself.
bool passes_unchanged(std::string_view text, Charset c);

// Text from a network peer, UTF-8 by convention (read as Latin-1 when it is
// not valid UTF-8), in the host's form as an 8-bit caller's typing becomes:
// ASCII and controls as they are, a character with a CP437 byte as that
// byte, any other its ASCII form; C1 controls, non-characters and
// characters with neither form are left out. encode_output(..., utf8) is the
// way back.
std::string decode_network_text(std::string_view bytes);

}  // namespace murm::net::terminal
