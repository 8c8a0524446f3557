// The origins a browser terminal's WebSocket is taken from. A browser names
// the page that opens a WebSocket in its Origin header, in the serialised
// form (lower-case scheme and host, no default port, no path); the upgrade
// is compared with these forms exactly, never with the Host header, which a
// page on a rebound DNS name sends as it likes.
#pragma once

#include <string>
#include <vector>

namespace murm::net {

// A sysop's origin ("https://Chat.example.org/", "http://[::1]:8080") in the
// form a browser sends; false with the reason when it is not one (another
// scheme, a path, a query, user information, no host).
bool canonical_origin(const std::string& text, std::string* out, std::string* why);

// Without a web_origin setting: the page on the listen address (unless it is
// a wildcard) and on the loopback names, on `port`, by https with TLS and
// by http without.
std::vector<std::string> local_origins(const std::string& listen_address, int port, bool tls);

}  // namespace murm::net
