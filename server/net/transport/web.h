// The browser terminal: a small HTTP server for the page and its scripts,
// and the WebSocket transport the page talks to (plain or over TLS).
#pragma once

#include <boost/asio.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/net/transport/transport.h"

namespace murm::net {

struct WebListener;

struct WebOptions {
    std::string web_dir;         // the page, our script and the terminal library
    std::string tls_cert;        // both set: HTTPS and WSS
    std::string tls_key;
    std::size_t message_max = 4096;
    int ping_seconds = 30;
    std::vector<std::string> origins;  // the page's public origins (web_origin); empty: local_origins
    std::string listen_address;        // for local_origins
};

// Loads the page's files and the TLS certificate. Null with a reason when
// TLS is asked for and cannot be set up; files that are missing are listed
// in *missing and answered with 404.
std::shared_ptr<WebListener> make_web_listener(const WebOptions& o, std::string* missing, std::string* error);
bool web_uses_tls(const WebListener& l);

// Called once the listener's port is bound: the origins an upgrade is taken
// from (web_origin's, else local_origins on that port), for the console.
std::vector<std::string> web_listening(WebListener& l, int port);

// Serves one accepted connection: the page's files, 404 for anything else,
// and a WebSocket upgrade from an accepted origin, which is handed to
// `upgraded` as a transport. `done` runs once when the HTTP part of the
// connection is over (closed or upgraded), before `upgraded`. The function
// returned closes the connection if its HTTP part is still under way.
std::function<void()> serve_web(const std::shared_ptr<WebListener>& l, boost::asio::ip::tcp::socket sock, const std::string& addr,
               std::function<void()> done, std::function<void(std::unique_ptr<Transport>)> upgraded);

}  // namespace murm::net
