// Finding a caller in chat by his host line number or by the beginning of
// his handle or user-id, and where the rest of the line begins.
#include "core/lookup.h"

#include <cctype>
#include <cstring>

#include "core/chat_area.h"
#include "host/host.h"

namespace {

constexpr int MSG_SEVERAL_MATCH = 224;  // (count) callers fit the name
constexpr std::size_t LONGEST_CANDIDATE = 30;  // a longer text is tried from a blank within 31
constexpr long LARGEST_LINE_NUMBER = 99999;    // digits beyond this cannot name a line

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool invisible(int line) { return (usroff(line)->flags & USR_INVISIBLE) != 0; }

char* skip_blanks(char* p) {
    while (*p == ' ') ++p;
    return p;
}

// The line in chat whose line_no is the number at the start of text, -1 none;
// *after points past the digits.
int line_by_number(char* text, char** after) {
    long n = 0;
    char* p = text;
    for (; is_digit(*p); ++p) {
        if (n <= LARGEST_LINE_NUMBER) n = n * 10 + (*p - '0');
    }
    *after = p;
    for (int i = 0; i < nterms; ++i) {
        if (in_chat(i) && chat_area_of(i)->line_no == n) return i;
    }
    return -1;
}

// Lines at the chat prompt with a caller whose plain handle or user-id fits
// the candidate: exactly (a final ':' dropped) or as its beginning.
int count_matches(const char* candidate, std::size_t len, int* last) {
    char name[LONGEST_CANDIDATE + 1];
    std::memcpy(name, candidate, len);
    name[len] = '\0';
    const bool exact = len > 0 && name[len - 1] == ':';
    if (exact) name[len - 1] = '\0';
    int count = 0;
    for (int i = 0; i < nterms; ++i) {
        const char* uid = uacoff(i)->userid;
        if (uid[0] == '\0' || !in_chat(i)) continue;
        char plain[sizeof(user_profile::handle)];
        plain_text(chat_area_of(i)->profile.handle, plain, sizeof plain);
        const bool hit = exact ? (sameas(name, plain) || sameas(name, uid))
                               : (sameto(name, plain) || sameto(name, uid));
        if (hit) {
            ++count;
            *last = i;
        }
    }
    return count;
}

// Length of text up to its last blank within the first `limit` characters; 0 none.
std::size_t cut_at_last_blank(const char* text, std::size_t limit) {
    for (std::size_t i = limit; i > 0; --i) {
        if (text[i - 1] == ' ') return i - 1;
    }
    return 0;
}

}  // namespace

char* lookup_user(char* text, int* line, int* result) {
    rstrin();
    *result = 0;
    *line = -1;

    if (is_digit(text[0])) {
        char* after = nullptr;
        const int found = line_by_number(text, &after);
        if (found >= 0) {
            *line = found;
            *result = invisible(found) ? -1 : 1;
            return skip_blanks(after);
        }
    }

    const std::size_t text_len = std::strlen(text);
    if (text_len < 2) return text;

    // The longest candidate first; each next one is cut before its last blank.
    std::size_t len = text_len <= LONGEST_CANDIDATE ? text_len : cut_at_last_blank(text, LONGEST_CANDIDATE + 1);
    int count = 0;
    int last = -1;
    while (len > 0) {  // an empty candidate would fit everybody
        count = count_matches(text, len, &last);
        if (count > 0) break;
        len = cut_at_last_blank(text, len);
    }
    if (count == 0) return text;
    if (count > 1) {
        prfmsg(MSG_SEVERAL_MATCH, count);
        *result = count;
        return text;
    }
    *line = last;
    *result = invisible(last) ? -1 : 1;
    return skip_blanks(text + len);
}
