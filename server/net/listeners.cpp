// The SSH and browser-terminal listeners: each accepted connection is made
// into its transport and admitted like a telnet caller.
#include <functional>
#include <iostream>

#include "host/server.h"
#include "server/net/audit.h"
#include "server/net/server.h"
#include "server/net/transport/ssh.h"
#include "server/net/transport/web.h"

namespace murm::net {

namespace {
// A port setting as a port to bind: -1 asks for any free one.
int bind_port(int setting) { return setting < 0 ? 0 : setting; }
}  // namespace

bool Server::start_ssh(std::string* error) {
    if (settings_.ssh_port == 0) return true;
    std::string fingerprint;
    // The listener and its host key come before the port is bound, so a failure here leaves no
    // port open.
    ssh_ = make_ssh_listener(settings_.data_dir, &fingerprint, error);
    if (!ssh_) return false;
    if (!listen_on(ssh_acceptor_, bind_port(settings_.ssh_port), "SSH", error)) return false;
    // Read back from the socket, since with a setting of -1 the system picks the port and the
    // setting does not tell which.
    const auto port = ssh_acceptor_.local_endpoint().port();
    ports_ += "ssh " + std::to_string(port) + "\n";
    audit("Host: SSH host key", fingerprint);
    std::cout << "SSH on " << settings_.listen_address << ":" << port << ", host key " << fingerprint
              << std::endl;
    ssh_accept_next();
    return true;
}

bool Server::start_web(std::string* error) {
    if (settings_.web_port == 0) return true;
    WebOptions o;
    o.web_dir = settings_.web_dir;
    o.tls_cert = settings_.tls_cert;
    o.tls_key = settings_.tls_key;
    o.message_max = static_cast<std::size_t>(settings_.web_message_max);
    o.ping_seconds = settings_.web_ping_seconds;
    o.origins = settings_.web_origins;
    o.listen_address = settings_.listen_address;
    std::string missing;
    web_ = make_web_listener(o, &missing, error);
    if (!web_) return false;
    if (!missing.empty()) {
        audit("Host: web page files missing", missing);
        std::cout << "The browser terminal lacks " << missing << " (run npm ci in web/ or rebuild)"
                  << std::endl;
    }
    if (!listen_on(web_acceptor_, bind_port(settings_.web_port), "the web terminal", error)) return false;
    const auto port = web_acceptor_.local_endpoint().port();
    ports_ += "web " + std::to_string(port) + "\n";
    std::cout << "Web terminal on " << (web_uses_tls(*web_) ? "https://" : "http://") << settings_.listen_address
              << ":" << port << "/" << std::endl;
    std::string origins;
    for (const auto& origin : web_listening(*web_, port)) origins += (origins.empty() ? "" : ", ") + origin;
    std::cout << "Web terminal taken from " << origins << std::endl;
    web_accept_next();
    return true;
}

// Accepts connections on `acceptor` until it is closed; each whose address
// can be read is handed to `take` with Nagle off.
void Server::accept_on(tcp::acceptor& acceptor, std::function<void(tcp::socket, const std::string&)> take) {
    acceptor.async_accept([this, &acceptor, take = std::move(take)](const boost::system::error_code& ec,
                                                                    tcp::socket sock) mutable {
        // Returning without another accept_on is what ends the loop. Other accept errors cost only
        // that one connection, and the loop goes on.
        if (stopping_ || ec == asio::error::operation_aborted) return;
        if (!ec) {
            boost::system::error_code e2;
            const auto remote = sock.remote_endpoint(e2);
            if (!e2) {
                sock.set_option(tcp::no_delay(true), e2);
                take(std::move(sock), address_text(remote));
            }
        }
        // take is moved on only after its last use here; the mutable lambda allows that, and one
        // callable serves the whole loop.
        accept_on(acceptor, std::move(take));
    });
}

void Server::ssh_accept_next() {
    accept_on(ssh_acceptor_, [this](tcp::socket sock, const std::string& addr) {
        std::string why;
        auto t = make_ssh_transport(ssh_, std::move(sock), addr, &why);
        if (t)
            admit(std::move(t), addr);
        else
            audit("Host: connection refused", why + ", ssh caller from " + addr);
    });
}

void Server::web_accept_next() {
    accept_on(web_acceptor_, [this](tcp::socket sock, const std::string& addr) {
        // Fetching the page's files is no call: those connections have caps
        // of their own and leave the callers' limits alone. The WebSocket a
        // page opens is admitted like any caller once it is upgraded. When
        // all are taken, the oldest goes: connections held open by nobody
        // loading a page do not keep the page from others.
        if (!page_limits_.admit(addr)) {
            audit_limited(page_audit_, "too many HTTP connections from " + addr);
            return;
        }
        if (static_cast<int>(page_conns_.size()) >= settings_.web_page_max) {
            auto oldest = page_conns_.begin();
            audit_limited(page_audit_, "the oldest of " + std::to_string(page_conns_.size()) +
                                           " HTTP connections closed for a newcomer from " + addr);
            auto cut = std::move(oldest->second);
            page_conns_.erase(oldest);
            cut();
        }
        const uint64_t id = next_page_id_++;
        page_conns_[id] = serve_web(
            web_, std::move(sock), addr,
            [this, addr, id] {
                if (stopping_) return;
                page_conns_.erase(id);
                page_limits_.release(addr);
            },
            [this, addr](std::unique_ptr<Transport> t) {
                if (!stopping_) admit(std::move(t), addr);
            });
    });
}

void Server::stop_listeners() {
    // Closing cancels the pending accepts, whose handlers then end their loops. With an error code
    // passed in, close does not throw, and an acceptor that was never opened is left as it is.
    boost::system::error_code ec;
    ssh_acceptor_.close(ec);
    web_acceptor_.close(ec);
}

}  // namespace murm::net
