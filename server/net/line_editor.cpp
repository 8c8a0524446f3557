// Line gathering for the login dialog and for line-mode clients.
#include "server/net/line_editor.h"

namespace murm::net {

bool printable_byte(unsigned char c, bool eight_bit) {
    if (c >= 0x20 && c < 0x7f) return true;
    return eight_bit && c >= 0xa0;
}

void LineEditor::reset(std::size_t maxlen, EchoMode mode) {
    text_.clear();
    overflowed_ = false;
    left_out_ = false;
    maxlen_ = maxlen;
    mode_ = mode;
}

bool LineEditor::feed(unsigned char c, std::string& echo) {
    if (c == '\r') {
        if (mode_ != EchoMode::none) echo += "\r\n";
        return true;
    }
    if (c == 0x08 || c == 0x7f) {
        if (!text_.empty()) {
            text_.pop_back();
            if (mode_ == EchoMode::plain) echo += "\b \b";
        }
        return false;
    }
    // Passwords and line-mode text may hold 8-bit characters; names typed
    // at the login prompts are plain ASCII.
    if (!printable_byte(c, mode_ != EchoMode::plain)) {
        if (c >= 0x80) left_out_ = true;
        return false;
    }
    if (text_.size() >= maxlen_) {
        overflowed_ = true;
        return false;
    }
    text_.push_back(static_cast<char>(c));
    if (mode_ == EchoMode::plain) echo.push_back(static_cast<char>(c));
    return false;
}

std::string LineEditor::take() {
    overflowed_ = false;
    left_out_ = false;
    std::string out;
    out.swap(text_);
    return out;
}

}  // namespace murm::net
