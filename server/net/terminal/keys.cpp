// Terminal key decoding: a small state machine over the typed text.
#include "server/net/terminal/keys.h"

#include <cstdlib>

namespace murm::net::terminal {
namespace {

using host::Key;

constexpr char kEsc = '\x1b';
constexpr char kBackspace = '\b';

// "ESC [ n ~" keys by n; 0 means no key (the paste markers 200 and 201,
// anything unknown).
struct TildeKey {
    int n;
    Key key;
};
const TildeKey kTildeKeys[] = {
    {1, Key::home}, {2, Key::insert}, {4, Key::end},  {5, Key::page_up}, {6, Key::page_down},
    {7, Key::home}, {8, Key::end},    {11, Key::f1},  {12, Key::f2},     {13, Key::f3},
    {14, Key::f4},  {15, Key::f5},    {17, Key::f6},  {18, Key::f7},     {19, Key::f8},
    {20, Key::f9},  {21, Key::f10},   {23, Key::f11}, {24, Key::f12},
};

// Final bytes that name a key whatever the parameters (modifiers) say.
struct FinalKey {
    char final_byte;
    Key key;
};
const FinalKey kFinalKeys[] = {
    {'A', Key::up}, {'B', Key::down}, {'C', Key::right}, {'D', Key::left}, {'H', Key::home},
    {'F', Key::end}, {'Z', Key::back_tab}, {'P', Key::f1}, {'Q', Key::f2}, {'R', Key::f3},
    {'S', Key::f4},
};

bool param_byte(unsigned char c) { return c >= 0x20 && c <= 0x3f; }
bool final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

}  // namespace

void KeyDecoder::key(Key k, std::vector<KeyEvent>& out) {
    KeyEvent e;
    e.is_key = true;
    e.key = k;
    out.push_back(std::move(e));
}

void KeyDecoder::chars(std::string_view s, std::vector<KeyEvent>& out) {
    if (s.empty()) return;
    if (out.empty() || out.back().is_key) out.emplace_back();
    out.back().text.append(s);
}

void KeyDecoder::finish(unsigned char fin, std::vector<KeyEvent>& out) {
    const State was = state_;
    state_ = State::text;
    const std::string params = std::move(params_);
    params_.clear();
    // ESCs held before the sequence come out ahead of its key, or go with
    // it when it is dropped.
    const std::size_t held = held_escs_;
    held_escs_ = 0;
    const auto give = [&](Key k) {
        escs(held, out);
        key(k, out);
    };
    if (was == State::linux_fkey) {  // the Linux console's F1-F5: ESC [ [ A-E
        if (fin >= 'A' && fin <= 'E') give(static_cast<Key>(static_cast<int>(Key::f1) + (fin - 'A')));
        return;
    }
    if (fin == '~' && was == State::csi) {
        const int n = std::atoi(params.c_str());  // "3;5" (with a modifier) reads as 3
        if (n == 3) {  // Delete erases
            escs(held, out);
            return chars(std::string_view(&kBackspace, 1), out);
        }
        for (const auto& t : kTildeKeys)
            if (t.n == n) return give(t.key);
        return;  // paste markers and unknown keys
    }
    // SS3 P-S are F1-F4; CSI P-S (with parameters) are F1-F4 too on
    // terminals that send modifiers; CSI R is also a cursor report, which
    // a caller never types: dropped with the rest.
    if (was == State::csi && fin == 'R' && !params.empty()) return;
    for (const auto& f : kFinalKeys)
        if (f.final_byte == static_cast<char>(fin)) return give(f.key);
}

void KeyDecoder::escs(std::size_t n, std::vector<KeyEvent>& out) {
    if (n > 0) chars(std::string(n, kEsc), out);
}

// The byte at i ends a sequence without belonging to it: it is read again
// as typed, and starts the next run (or waits as a new ESC).
void KeyDecoder::reread(unsigned char c, std::size_t i, std::size_t& run) {
    state_ = State::text;
    run = i;
    if (c == kEsc) {
        state_ = State::esc;
        run = i + 1;
    }
}

void KeyDecoder::feed(std::string_view text, std::vector<KeyEvent>& out) {
    std::size_t run = 0;  // start of the current run of plain characters
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (state_) {
        case State::text:
            if (c == kEsc) {
                chars(text.substr(run, i - run), out);
                state_ = State::esc;
            }
            continue;
        case State::esc:
            if (c == '[') {
                state_ = State::csi;
            } else if (c == 'O') {
                state_ = State::ss3;
            } else if (c == kEsc) {
                // ESC ESC: the first is a lone ESC, but it is held until the
                // second's sequence is known. Passed on at once, it would
                // stand right before the typing after a sequence that is
                // dropped, and ESC ESC [ 9 9 ~ [ A would reach the core as
                // ESC [ A.
                ++held_escs_;
                run = i + 1;
                continue;
            } else {
                // No sequence: the ESC is a key of its own and this byte is
                // read as typed.
                escs(held_escs_ + 1, out);
                held_escs_ = 0;
                reread(c, i, run);
                continue;
            }
            break;
        case State::csi:
        case State::ss3:
            if (state_ == State::csi && c == '[' && params_.empty()) {
                state_ = State::linux_fkey;
            } else if (param_byte(c) && params_.size() < kMaxSequence) {
                params_.push_back(static_cast<char>(c));
            } else if (final_byte(c)) {
                finish(c, out);
            } else {
                // Not a sequence after all (a control, a long run): it is
                // dropped with the ESCs held before it, and this byte is
                // read as typed.
                params_.clear();
                held_escs_ = 0;
                reread(c, i, run);
                continue;
            }
            break;
        case State::linux_fkey:
            if (!final_byte(c)) {  // a control or another ESC is typing, not part of the key
                held_escs_ = 0;
                reread(c, i, run);
                continue;
            }
            finish(c, out);
            break;
        }
        run = i + 1;
    }
    if (state_ == State::text) chars(text.substr(run), out);
}

void KeyDecoder::timeout(std::vector<KeyEvent>& out) {
    if (state_ == State::esc) escs(held_escs_ + 1, out);
    held_escs_ = 0;
    state_ = State::text;
    params_.clear();
}

}  // namespace murm::net::terminal
