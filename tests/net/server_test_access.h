// The in-process tests' way into the host server: they drive its event
// loop one handler at a time and reach its connections directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

// A telnet-only server of one line, on a fresh data directory, whose loop
// the test drives; callers are connected to it as its acceptor would.
class InProcessServer : public ::testing::Test {
protected:
    // Settings a suite changes before the server starts.
    virtual void adjust(HostSettings&) {}

    void SetUp() override {
        char tmpl[] = "/tmp/murm-inproc-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        HostSettings st;
        st.port = 0;
        st.ssh_port = 0;  // telnet only
        st.web_port = 0;
        st.nterms = 1;  // every new caller takes line 0
        st.data_dir = dir_;
        st.modules.clear();
        st.argon2_memory_kib = 8;  // test speed only
        st.argon2_iterations = 1;
        st.hash_threads = 1;
        st.audit_console = false;
        adjust(st);
        server_ = std::make_unique<Server>(st);
        std::string error;
        ASSERT_TRUE(ServerTestAccess::start(*server_, &error)) << error;
        started_ = true;
        listener_.open(tcp::v4());
        listener_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        listener_.listen();
    }

    void TearDown() override {
        if (started_) ServerTestAccess::shutdown(*server_);
        server_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A caller connects over 127.0.0.1 and his connection is handed to the
    // server; his session is returned. With `buffer`, his receive buffer and
    // the host's send buffer for him are that small.
    SessionPtr call(tcp::socket& client, int buffer = 0) {
        client.open(tcp::v4());
        if (buffer > 0) client.set_option(asio::socket_base::receive_buffer_size(buffer));
        client.connect(listener_.local_endpoint());
        tcp::socket theirs(ServerTestAccess::ioc(*server_));
        listener_.accept(theirs);
        if (buffer > 0) theirs.set_option(asio::socket_base::send_buffer_size(buffer));
        ServerTestAccess::accept(*server_, std::move(theirs));
        return ServerTestAccess::newest(*server_);
    }

    // Runs the handlers that are ready, one at a time, a bounded number.
    void drain() {
        auto& ioc = ServerTestAccess::ioc(*server_);
        for (int i = 0; i < 1000 && ioc.poll_one() > 0; ++i) {
        }
    }

    std::string dir_;
    std::unique_ptr<Server> server_;
    bool started_ = false;
    asio::io_context client_ctx_;
    asio::io_context listen_ctx_;
    tcp::acceptor listener_{listen_ctx_};
};

}  // namespace murm::net
