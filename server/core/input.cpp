// The current input line: parsing into words, rejoining, the command
// concatenation helpers, and the host's small text helpers.
#include <cctype>
#include <cstring>

#include "server/core/state.h"

namespace {

// Splits one shared input line into words in place and lets callers consume it piece by piece.
// set_input copies a line into the buffer, then parsin writes a NUL over the blank after each
// word, with margv and margn marking starts and ends. The nxtcmd helpers walk that same buffer, so
// after parsin they see only the first word until bgncnc or rstrin puts the blanks back. The state
// is global, so a new line overwrites the last.
bool blank(char c) { return c == ' ' || c == '\t'; }

// Takes unsigned char because toupper is undefined for negative values other than EOF.
int fold(unsigned char c) { return std::toupper(c); }

bool separated[HOST_MAXWORDS];  // margn[i] was a blank that parsin cut

char* skip_blanks(char* p) {
    while (p != nullptr && blank(*p)) ++p;
    return p;
}

// Shared by all cncuid calls: the next one overwrites the text returned before.
char uid_buf[HOST_UIDSIZ];

}  // namespace

namespace murm::host::detail {

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return r;
}

bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 32 || u == 127) return false;
    }
    return true;
}

void set_input(const std::string& text) {
    stzcpy(input, text.c_str(), HOST_INPSIZ);
    inplen = static_cast<int>(std::strlen(input));
    parsin();
    nxtcmd = input;
}

}  // namespace murm::host::detail

extern "C" {

char input[HOST_INPSIZ];
int inplen = 0;
int margc = 0;
char* margv[HOST_MAXWORDS];
char* margn[HOST_MAXWORDS];
unsigned char eurmsk = 127;
char* nxtcmd = input;

// For "join bob", margv[0] is input, margn[0] is input + 4 (now NUL), margv[1] is input + 5, and
// margn[1] is the line's own terminator, so separated[1] is false. inplen stays 8, the length
// before cutting.
void parsin(void) {
    input[HOST_INPSIZ - 1] = '\0';
    inplen = static_cast<int>(std::strlen(input));
    char* end = input + inplen;
    margc = 0;
    char* p = input;
    while (margc < HOST_MAXWORDS) {
        p = skip_blanks(p);
        if (*p == '\0') break;
        margv[margc] = p;
        while (*p != '\0' && !blank(*p)) ++p;
        margn[margc] = p;
        separated[margc] = *p != '\0';
        if (*p != '\0') *p++ = '\0';
        ++margc;
    }
    // Unused entries point at an empty text rather than at stale words.
    for (int i = margc; i < HOST_MAXWORDS; ++i) {
        margv[i] = end;
        margn[i] = end;
        separated[i] = false;
    }
}

// Undoes only the cuts flagged in separated, so the line's real terminator survives and a second
// call changes nothing. A tab that was cut comes back as a space.
void rstrin(void) {
    for (int i = 0; i < margc; ++i) {
        if (separated[i]) {
            *margn[i] = ' ';
            separated[i] = false;
        }
    }
}

void bgncnc(void) {
    rstrin();
    nxtcmd = input;
}

int endcnc(void) {
    nxtcmd = skip_blanks(nxtcmd);
    return *nxtcmd == '\0' ? 1 : 0;
}

int cncchr(void) {
    nxtcmd = skip_blanks(nxtcmd);
    if (*nxtcmd == '\0') return 0;
    return fold(static_cast<unsigned char>(*nxtcmd++));
}

char* cncall(void) {
    nxtcmd = skip_blanks(nxtcmd);
    char* r = nxtcmd;
    nxtcmd += std::strlen(nxtcmd);
    return r;
}

char* cncuid(void) {
    nxtcmd = skip_blanks(nxtcmd);
    std::size_t n = 0;
    while (*nxtcmd != '\0' && !blank(*nxtcmd)) {
        // An overlong word is cut to HOST_UIDSIZ - 1 characters but still consumed whole, so its
        // tail is not read as the next word.
        if (n < HOST_UIDSIZ - 1) uid_buf[n++] = *nxtcmd;
        ++nxtcmd;
    }
    uid_buf[n] = '\0';
    return uid_buf;
}

// Only a word that begins "yes" or "no" is an answer ("y", "ye", "yes",
// "n", "no", any case); any other word, "yogurt" or "nope", is neither and
// is left in place.
int cncyesno(void) {
    nxtcmd = skip_blanks(nxtcmd);
    std::size_t n = 0;
    while (nxtcmd[n] != '\0' && !blank(nxtcmd[n])) ++n;
    const std::string word(nxtcmd, n);
    int c = 0;
    // sameto asks whether the word is a prefix of "YES"; an empty word would match, hence the n >
    // 0 test.
    if (n > 0 && sameto(word.c_str(), "YES")) c = 'Y';
    else if (n > 0 && sameto(word.c_str(), "NO")) c = 'N';
    if (c != 0) nxtcmd += n;
    return c;
}

void clrxrf(void) { nxtcmd = input + std::strlen(input); }

int sameas(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return 0;
    // Equal only if both texts ended together: "ab" against "abc" compares NUL with 'c' and gives
    // 0.
    return *a == *b ? 1 : 0;
}

// Tests whether a is a prefix of b, ignoring case, so argument order matters: ("ye", "YES") gives
// 1, the reverse 0.
int sameto(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (; *a != '\0'; ++a, ++b)
        if (*b == '\0' || fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b)))
            return 0;
    return 1;
}

int samein(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    if (*a == '\0') return 1;
    for (; *b != '\0'; ++b)
        if (sameto(a, b)) return 1;
    return 0;
}

char* stzcpy(char* dst, const char* src, std::size_t size) {
    if (dst == nullptr || size == 0) return dst;
    if (src == nullptr) src = "";
    std::size_t n = 0;
    while (n + 1 < size && src[n] != '\0') ++n;
    // size counts the terminator, so "hello" with size 4 becomes "hel"; memmove allows src and dst
    // to overlap.
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

char* skpwht(const char* s) {
    if (s == nullptr) return nullptr;
    while (blank(*s)) ++s;
    return const_cast<char*>(s);
}

char* depad(char* s) {
    if (s == nullptr) return s;
    std::size_t n = std::strlen(s);
    while (n > 0 && blank(s[n - 1])) s[--n] = '\0';
    return s;
}

}  // extern "C"
