// Shared pieces of the durability suites: the built host on loopback with
// callers who post bulletins ("/bp") and set their profile text ("/aut"),
// and the checks made on the record files themselves: SQLite's integrity
// check on every one, and a stored text found whole in a file's records.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/net_client.h"

namespace murm::test {

// Every record file of a data directory (*.DAT and the host's *.db).
std::vector<std::string> record_files(const std::string& dir);
// "ok", or what PRAGMA integrity_check said (or why the file did not open),
// on a read-only connection beside a running host.
std::string integrity(const std::string& path);
// True when some record of the file holds `text` followed by its NUL.
bool stored_whole(const std::string& path, const std::string& text);

// A caller of these suites: an account signed up once, then logged in and
// taken into chat as often as the host restarts.
class Writer {
public:
    explicit Writer(std::string userid) : userid_(std::move(userid)) {}

    bool sign_up(int port);
    bool enter_chat(int port);  // logs in and selects the chat
    // Sends one line and waits for the first of `answers`; its index, or -1
    // when none came (the host went away) within the wait.
    int say(const std::string& line, const std::vector<std::string>& answers,
            std::chrono::milliseconds wait = std::chrono::milliseconds(10000));
    void hang_up() { client_.reset(); }
    const std::string& userid() const { return userid_; }

private:
    std::string userid_;
    std::string password_ = "password-" + userid_;
    std::unique_ptr<Client> client_;
};

// What a caller is told when a bulletin is stored, and when it is not.
inline const char* const kPosted = "Your bulletin is number ";
inline const std::vector<std::string> kNotPosted = {"Your bulletin could not be stored"};
inline const char* const kProfileSaved = "Your profile text is saved.";
inline const char* const kProfileNotSaved = "Your profile text could not be stored.";

}  // namespace murm::test
