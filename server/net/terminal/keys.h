// Terminal keys: the CSI (ESC [) and SS3 (ESC O) sequences terminals send
// for arrows, Home, End, Insert, Delete, the page keys, F-keys and the
// bracketed-paste markers are recognised and taken out of the typed text,
// so that no module ever sees them as ESC followed by text. Delete becomes
// Backspace. An ESC that starts no sequence (the byte after it starts none,
// or nothing follows within a short time) is passed on as ESC; ESCs right
// before a sequence that is dropped go with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/host_core.h"

namespace murm::net::terminal {

// One piece of decoded typing, in the order typed: a run of characters or
// one key.
struct KeyEvent {
    bool is_key = false;
    host::Key key = host::Key::up;  // when is_key
    std::string text;               // otherwise
};

class KeyDecoder {
public:
    // Appends what `text` holds to `out`. A sequence that is not complete
    // yet is held for the next call (or for timeout()).
    void feed(std::string_view text, std::vector<KeyEvent>& out);
    // True while an ESC or part of a sequence is held: the caller arms a
    // timer and calls timeout() when nothing more came.
    bool waiting() const { return state_ != State::text; }
    // Nothing followed in time: a lone ESC is passed on, part of a sequence
    // is dropped.
    void timeout(std::vector<KeyEvent>& out);

    static constexpr int kEscWaitMs = 250;    // how long a lone ESC waits for the rest
    static constexpr std::size_t kMaxSequence = 32;  // longer "sequences" are dropped

private:
    enum class State { text, esc, csi, ss3, linux_fkey };
    void finish(unsigned char final_byte, std::vector<KeyEvent>& out);
    void reread(unsigned char c, std::size_t i, std::size_t& run);
    void key(host::Key k, std::vector<KeyEvent>& out);
    void chars(std::string_view s, std::vector<KeyEvent>& out);
    void escs(std::size_t n, std::vector<KeyEvent>& out);  // n lone ESCs

    State state_ = State::text;
    std::string params_;  // parameter and intermediate bytes of the sequence
    std::size_t held_escs_ = 0;  // lone ESCs typed right before the one in hand
};

}  // namespace murm::net::terminal
