// The in-process tests' way into the host server: they drive its event
// loop one handler at a time and reach its connections directly.
#pragma once

#include <string>
#include <string_view>

#include "server/net/server.h"

namespace murm::net {

class ServerTestAccess {
public:
    static bool start(Server& s, std::string* error) { return s.start(error); }
    static void shutdown(Server& s) { s.shutdown(); }
    static asio::io_context& ioc(Server& s) { return s.ioc_; }
    static void accept(Server& s, tcp::socket sock) { s.on_accept(std::move(sock)); }
    static SessionPtr by_line(Server& s, int line) { return s.by_line(line); }
    static SessionPtr newest(Server& s) { return s.sessions_.empty() ? nullptr : s.sessions_.rbegin()->second; }
    static void hang_up(Server& s, const SessionPtr& c) { s.close_session(c, "hung up", false); }
    static void disconnect(Server& s, int line) { s.core_disconnect(line); }
    static void back_to_menu(Server& s, int line) { s.core_back_to_menu(line); }
    static void send_raw(Server& s, const SessionPtr& c, std::string_view text) { s.send_raw(c, text); }
    static bool log_on(Server& s, const SessionPtr& c, const std::string& userid) {
        Credentials cr;
        if (s.store_.find(userid, &cr) != StoreResult::ok) return false;
        s.log_on(c, cr);
        return c->logged_on;
    }
};

}  // namespace murm::net
