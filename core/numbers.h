// Reading a number a caller typed, such as the digits glued to "/t", "/b",
// "/r" or "/bd", without letting a long run of digits overflow or wrap round
// into a valid value.
#pragma once

// The number the decimal digits at the start of s make, held at cap once it
// reaches cap (so every longer number reads as cap). 0 when s does not begin
// with a digit.
inline int leading_number(const char* s, int cap) {
    int n = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        n = n * 10 + (*s - '0');
        if (n >= cap) return cap;
    }
    return n;
}
