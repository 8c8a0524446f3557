// Data directory lock and small files.
#include "server/net/datadir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murm::net {

// Lets one holder at a time use the data directory, and writes small files there by replacing them
// whole. acquire makes the directory, opens the lock file and takes an flock on it; the open
// descriptor in fd_ is the lock, so it must stay open as long as the directory is in use. release,
// the destructor and a repeated acquire give the lock up by closing fd_, and -1 marks that nothing
// is held.
DataDirLock::~DataDirLock() { release(); }

void DataDirLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
    fd_ = -1;
}

bool DataDirLock::acquire(const std::string& dir, std::string* error) {
    release();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create data directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    path_ = dir + "/murmhost.lock";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        *error = "cannot open " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the start.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        std::string holder = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        *error = "the data directory " + dir + " is in use by the host (pid " + holder + ")";
        release();
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The file is emptied first, since 99 written over 12345 would leave a second line reading 45.
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
        // The pid is only informative; the lock itself is held.
    }
    return true;
}

bool write_file_atomic(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure and skips the rename, so path keeps its former text.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string auth_db_path(const std::string& data_dir) { return data_dir + "/murmhost-auth.db"; }
std::string port_file_path(const std::string& data_dir) { return data_dir + "/murmhost.port"; }

}  // namespace murm::net
