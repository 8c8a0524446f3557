// Text routines of the chat area that need nothing of the host: colour
// sequences, handle derivation, caret expansion and the profile record rule.
#include <algorithm>
#include <cstring>

#include "core/chat_area.h"
#include "host/input.h"

namespace {

constexpr char ESC = 27;

// Bounded copy, at most size-1 characters, always terminated (size > 0).
void copy_cut(char* dst, const char* src, std::size_t size) {
    std::size_t n = strnlen(src, size - 1);
    std::memmove(dst, src, n);  // dst may be src (a handle set from itself)
    dst[n] = '\0';
}

// Copies src to dst without colour sequences; with printable_only, also
// without bytes outside 32..126.
void copy_without_colour(const char* src, char* dst, std::size_t dst_size, bool printable_only) {
    if (dst_size == 0) return;
    std::size_t out = 0;
    for (const char* p = src; *p != '\0'; ++p) {
        if (*p == ESC) {
            p = std::strchr(p, 'm');
            if (p == nullptr) break;  // unterminated: the rest is part of the sequence
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (printable_only && (c < 32 || c > 126)) continue;
        if (out + 1 >= dst_size) break;
        dst[out++] = *p;
    }
    dst[out] = '\0';
}

// A cut at the end of a text may leave part of a colour sequence there: an
// ESC with no 'm' after it. That part goes too, so the text never ends in
// an open sequence, which the terminal would close with whatever is sent next.
void drop_open_colour(char* text) {
    char* esc = std::strrchr(text, ESC);
    if (esc != nullptr && std::strchr(esc, 'm') == nullptr) *esc = '\0';
}

template <std::size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

}  // namespace

int colour_code_length(const char* text) {
    int total = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ESC) continue;
        const char* end = std::strchr(p, 'm');
        if (end == nullptr) return total + static_cast<int>(std::strlen(p)) + 1;
        total += static_cast<int>(end - p) + 1;
        p = end;
    }
    return total;
}

void strip_colour(const char* src, char* dst, std::size_t dst_size) {
    copy_without_colour(src, dst, dst_size, false);
}

void plain_text(const char* src, char* dst, std::size_t dst_size) {
    copy_without_colour(src, dst, dst_size, true);
}

int has_control_chars(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 32) return 1;
    }
    return 0;
}

int has_high_chars(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c > 126 || c == 7) return 1;
    }
    return 0;
}

void cut_handle(const char* name, char* dst) {
    const int c = colour_code_length(name);
    // Colour sequences do not count against the 29 visible characters.
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(c) + HANDLE_VISIBLE_MAX + 1,
                                                   sizeof(user_profile::handle));
    const bool cut = std::strlen(name) >= size;  // before the copy: name may be dst
    copy_cut(dst, name, size);
    if (cut) drop_open_colour(dst);
}

void set_area_handle(chat_area* area, const char* name) {
    const int c = colour_code_length(name);  // before the cut: name may be the handle itself
    cut_handle(name, area->profile.handle);

    const int visible = static_cast<int>(std::strlen(area->profile.handle)) - c;
    const int pad = std::min(30 - visible, HANDLE_VISIBLE_MAX);
    const int blanks = pad > 0 ? pad : 0;
    std::memset(area->name_pad, ' ', static_cast<std::size_t>(blanks));
    area->name_pad[blanks] = '\0';

    strip_colour(area->profile.handle, area->plain_handle, HANDLE_VISIBLE_MAX + 1);
}

int expand_carets_in(char* line, char* text, int limit) {
    constexpr std::size_t max_len = HOST_INPSIZ - 1;
    int done = 0;
    bool cut = false;  // the line lost characters at its end
    char* p = text;
    while (*p != '\0' && done < limit) {
        if (*p != '^') {
            ++p;
            continue;
        }
        *p = '\r';
        ++done;
        const std::size_t len = std::strlen(line);
        const std::size_t pos = static_cast<std::size_t>(p - line);
        if (pos + 1 >= max_len) {  // the line is full up to this caret: no room for the blank
            ++p;
            continue;
        }
        // Move the rest one place right; a full line loses its last character.
        std::size_t tail = len - (pos + 1);
        if (len >= max_len) {
            --tail;
            cut = true;
        }
        std::memmove(p + 2, p + 1, tail);
        p[1] = ' ';
        line[pos + 2 + tail] = '\0';
        p += 2;
    }
    if (cut) drop_open_colour(line);
    return done;
}

unsigned profile_record_length(const user_profile* p) {
    return PROFILE_MIN_RECORD + static_cast<unsigned>(strnlen(p->slot_text, SLOT_TEXT_MAX));
}

void load_profile_record(user_profile* p, const void* rec, unsigned len) {
    const unsigned n = std::min(len, PROFILE_SIZE);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(p);
    std::memmove(bytes, rec, n);
    std::memset(bytes + n, 0, PROFILE_SIZE - n);
    // Texts from the file are used as C strings everywhere: end each in its field.
    terminate(p->userid);
    terminate(p->handle);
    terminate(p->hello);
    terminate(p->byebye);
    terminate(p->profile_text);
    terminate(p->enter_cmd);
    terminate(p->prompt);
    terminate(p->slot_text);
}
