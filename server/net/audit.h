// The host server's one way to write an audit entry: caption and detail as
// plain text. The detail passes as an argument, never as the format, so a
// '%' in a caller's name or a peer's bytes is written as it is.
#pragma once

#include <string>

#include "host/server.h"

namespace murm::net {

inline void audit(const std::string& caption, const std::string& detail) {
    shocst(caption.c_str(), "%s", detail.c_str());
}

}  // namespace murm::net
