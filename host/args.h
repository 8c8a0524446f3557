// Typed message arguments.
//
// Every formatting service of the host (numbered messages, literal formats,
// scratch formatting, audit details) takes its arguments as an array of
// host_arg, each carrying its kind. The host checks every placeholder against
// the kind of the argument it consumes, so a sysop-edited message text can
// never read an argument as something it is not. The variadic templates below
// build the array at the call site; only the plain array crosses into the host.
#pragma once

#include <cstdint>
#include <type_traits>

enum host_arg_kind : int {
    HA_TEXT = 1,    // NUL-terminated text; a null pointer renders as ""
    HA_NUMBER = 2,  // signed integer
    HA_CHAR = 3,    // one character
};

struct host_arg {
    int kind;          // host_arg_kind
    const char* text;  // HA_TEXT
    long long number;  // HA_NUMBER, HA_CHAR (the character's byte value)
};

namespace host_detail {

inline host_arg make_arg(const char* s) { return {HA_TEXT, s, 0}; }
inline host_arg make_arg(char* s) { return {HA_TEXT, s, 0}; }
inline host_arg make_arg(std::nullptr_t) { return {HA_TEXT, nullptr, 0}; }
inline host_arg make_arg(char c) { return {HA_CHAR, nullptr, static_cast<unsigned char>(c)}; }

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
inline host_arg make_arg(T v) {
    return {HA_NUMBER, nullptr, static_cast<long long>(v)};
}

template <class T>
    requires std::is_enum_v<T>
inline host_arg make_arg(T v) {
    return {HA_NUMBER, nullptr, static_cast<long long>(v)};
}

template <std::size_t N>
inline host_arg make_arg(const char (&s)[N]) {
    return {HA_TEXT, s, 0};
}
template <std::size_t N>
inline host_arg make_arg(char (&s)[N]) {
    return {HA_TEXT, s, 0};
}

}  // namespace host_detail

// Expands to a local array `name` of host_arg built from a parameter pack, and
// `name##_n`, its length. An empty pack still yields a valid pointer.
#define HOST_ARGS(name, pack)                                                    \
    const host_arg name[sizeof...(pack) + 1] = {host_detail::make_arg(pack)...,  \
                                                 host_arg{0, nullptr, 0}};       \
    const int name##_n = static_cast<int>(sizeof...(pack))
