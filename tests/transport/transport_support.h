// Support of the transport suites: a host started with SSH and the web
// terminal on free ports and chat sysop accounts; an OpenSSH client run on
// a pseudo-terminal of a chosen size (through sshpass for a password); a
// small WebSocket client that can send what a browser would not. Every
// wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/net_client.h"

namespace murm::test {

// The text with colour sequences (ESC [ ... m) and carriage returns left out.
std::string without_colour(const std::string& s);

// Waits until a telnet caller's text since its mark, colour left out,
// holds `what`; the mark then moves past it.
bool telnet_sees(Client& c, const std::string& what, Millis timeout = Millis(15000));

// A path of a program on PATH, or "".
std::string on_path(const std::string& program);

// The terminal library's files (fetched by npm ci at build time) missing
// from the web directory beside the built host, which the test host
// serves: "" when all are there.
std::string missing_page_library();

class TransportHost : public ::testing::Test {
protected:
    // Starts the host with SSH and the web terminal on free ports, a short
    // login time, and an account holding SYSOP for each user-id.
    void SetUp() override;
    void start_with(const std::map<std::string, std::string>& extra);
    // Waits until the audit trail holds `what` (it is written as the
    // connection closes, a moment after the client sees the close).
    bool audited(const std::string& what, Millis timeout = Millis(5000));

    HostProcess host_;
    std::map<std::string, std::string> extra_;  // settings a suite adds before SetUp
    std::vector<std::string> userids_ = {"Alice", "Bob"};
    std::vector<std::string> passwords_;
};

class SshCaller {
public:
    // Runs ssh [options] (which win over the usual ones) -p PORT USER@127.0.0.1 [command] on a pty of cols x
    // rows, through sshpass when a password is given.
    SshCaller(int port, const std::string& user, const std::string& password,
              const std::vector<std::string>& options = {}, const std::vector<std::string>& command = {},
              int cols = 80, int rows = 24);
    ~SshCaller();
    SshCaller(const SshCaller&) = delete;
    SshCaller& operator=(const SshCaller&) = delete;

    bool send(const std::string& bytes);
    // Waits until the text since the last match (colour left out) holds `what`.
    bool expect(const std::string& what, Millis timeout = Millis(15000));
    void resize(int cols, int rows);
    // The exit status of ssh (or sshpass), -1 on time-out.
    int wait_exit(Millis timeout = Millis(15000));
    const std::string& text() const { return text_; }

private:
    bool pump(Millis timeout);
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string raw_, text_;
    std::size_t mark_ = 0;
};

// A WebSocket client on a raw socket, for frames a browser never sends.
class WsClient {
public:
    // An upgrade to /ws with that Origin header ("": none) and Host header
    // ("": 127.0.0.1:port).
    WsClient(int port, const std::string& origin, const std::string& host = "");
    ~WsClient();
    // The status line of the answer to the upgrade ("HTTP/1.1 101 ...").
    const std::string& answer() const { return answer_; }
    bool upgraded() const { return answer_.rfind("HTTP/1.1 101", 0) == 0; }
    // One frame, masked as a client's must be.
    bool frame(int opcode, const std::string& payload, bool fin = true);
    bool text(const std::string& payload) { return frame(1, payload); }
    // Waits until the host's output (binary frames' payloads) holds `what`.
    bool expect(const std::string& what, Millis timeout = Millis(15000));
    // Waits until the host closes the connection; a close frame is
    // answered and the socket then closed, as a browser does.
    bool closed(Millis timeout = Millis(15000));
    bool got_close_frame() const { return got_close_; }
    // Reads what arrives within `timeout` (answering pings).
    void poll(Millis timeout) { pump(timeout); }
    // Every payload of the host's data frames so far, as they came.
    const std::string& output() const { return output_; }
    // Pings are answered as a browser does, unless turned off.
    void answer_pings(bool on) { answer_pings_ = on; }

private:
    bool pump(Millis timeout);
    void parse();
    int fd_ = -1;
    bool eof_ = false;
    std::string answer_;
    std::string in_;       // bytes not yet parsed into frames
    std::string output_;   // payloads of the host's data frames
    std::size_t mark_ = 0;
    bool got_close_ = false;
    bool answer_pings_ = true;
};

}  // namespace murm::test
