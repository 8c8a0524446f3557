// Reading a number a caller typed, such as the digits glued to "/t", "/b",
// "/r" or "/bd", without letting a long run of digits overflow or wrap round
// into a valid value; and adding to a running count without wrapping it.
#pragma once

#include <cstdint>
#include <limits>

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

// Adds amount (not negative) to counter, which stays at its type's maximum
// once it gets there instead of wrapping round (a signed count would turn
// negative). For the 32-bit counts of the statistics and the time in chat.
template <typename T>
inline void add_saturating(T& counter, int64_t amount) {
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 4);
    const int64_t top = std::numeric_limits<T>::max();
    const int64_t sum = static_cast<int64_t>(counter) + amount;
    counter = static_cast<T>(sum > top ? top : sum);
}
