// The data directory as the host server holds it: created owner-only when
// missing, and locked (flock on murmhost.lock) by the running host or the
// admin tool, so that the two never work on it at once.
#pragma once

#include <string>

namespace murm::net {

class DataDirLock {
public:
    DataDirLock() = default;
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    // Creates the directory when missing and takes the lock. False with a
    // reason (naming the holder's pid) when another process holds it.
    bool acquire(const std::string& dir, std::string* error);
    void release();

private:
    int fd_ = -1;
    std::string path_;
};

// Writes a small text file atomically (temporary file, then rename).
bool write_file_atomic(const std::string& path, const std::string& text);

// Paths inside the data directory.
std::string auth_db_path(const std::string& data_dir);    // credentials database
std::string port_file_path(const std::string& data_dir);  // port the host listens on

}  // namespace murm::net
