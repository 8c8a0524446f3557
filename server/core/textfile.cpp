// Text files for modules (host/textfile.h): bare names of a kind some module
// registered, never one of the host's own files, looked for in the data
// directory and then among the module's shipped files, read in text mode so
// that CR LF line ends arrive as LF.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/core/state.h"

struct host_textfile {
    std::FILE* fp;
};

namespace {

constexpr std::size_t kMaxKindLength = 8;

// Kinds of the host's own files, which no module may register.
const char* const kHostKinds[] = {"DAT", "LOG", "DB", "CONF", "PORT", "LOCK", "MCV", "MDF", "SO"};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A bare file name: no directory part, nothing that climbs out.
bool acceptable(const std::string& name) {
    return murm::host::detail::plain_file_name(name) && name.find("..") == std::string::npos;
}

// Letters and digits only, 1 to kMaxKindLength of them.
bool valid_kind(const std::string& kind) {
    if (kind.empty() || kind.size() > kMaxKindLength) return false;
    return std::all_of(kind.begin(), kind.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

namespace murm::host::detail {

std::string file_kind(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : upper(name.substr(dot + 1));
}

int open_module_file(const std::string& name, const char* caption, std::string* path) {
    for (const std::string& dir : {g.settings.data_dir, g.settings.module_dir}) {
        if (dir.empty()) continue;
        const std::string p = (std::filesystem::path(dir) / name).string();
        // O_NOFOLLOW: the name itself must not be a link (the name is bare,
        // so the directory's own path is the sysop's). O_NONBLOCK: a FIFO
        // put in its place is not waited on; it is refused below.
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        std::string why;
        struct stat st {};
        if (fd < 0) {
            if (errno == ENOENT) continue;  // missing here: the next directory
            why = errno == ELOOP ? std::string("a symbolic link, not followed")
                                 : std::string("cannot be opened: ") + std::strerror(errno);
        } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = "not a regular file";
        } else if (st.st_nlink > 1) {
            // A second name of a file (the credentials database, a system
            // file) would pass every check made on the name.
            why = "other hard links lead to the same file";
        } else {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            *path = p;
            return fd;
        }
        if (fd >= 0) ::close(fd);
        audit(caption, "refused \"" + name + "\": " + why + " (in " + dir + ")");
    }
    return -1;
}

bool host_own_file(const std::string& name) {
    const std::string n = upper(name);
    if (n == "AUDIT.LOG" || n == "SYSOP-PASSWORD.TXT" || n.rfind("MURMHOST", 0) == 0) return true;
    for (const FileKey& k : g.catalogue) {
        const std::string file = upper(k.name);
        for (const char* companion : {"", "-WAL", "-SHM", "-JOURNAL"}) {
            if (n == file + companion) return true;
        }
    }
    return false;
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" {

int txtreg(const char* kind) {
    const std::string k = kind != nullptr ? kind : "";
    const std::string u = upper(k);
    const bool host_kind = std::any_of(std::begin(kHostKinds), std::end(kHostKinds),
                                       [&](const char* h) { return u == h; });
    if (!valid_kind(k) || host_kind) {
        audit("Host: text file", "refused to register the kind \"" + k + "\": " +
                                     (host_kind ? "a kind of the host's own files" : "not 1 to 8 letters or digits"));
        return 0;
    }
    g.text_kinds.insert(u);
    return 1;
}

host_textfile* txtopn(const char* name) {
    const std::string n = name != nullptr ? name : "";
    if (!acceptable(n)) {
        audit("Host: text file", "refused the name \"" + n + "\": not a plain file name");
        return nullptr;
    }
    if (host_own_file(n)) {
        audit("Host: text file", "refused \"" + n + "\": a file of the host's own");
        return nullptr;
    }
    if (g.text_kinds.count(file_kind(n)) == 0) {
        audit("Host: text file", "refused \"" + n + "\": no module registered its kind");
        return nullptr;
    }
    // A sysop's copy in the data directory wins over one shipped with the module.
    std::string path;
    const int fd = open_module_file(n, "Host: text file", &path);
    if (fd < 0) return nullptr;  // missing: the module decides
    std::FILE* fp = ::fdopen(fd, "rb");
    if (fp == nullptr) {
        ::close(fd);
        return nullptr;
    }
    auto* f = new (std::nothrow) host_textfile{fp};
    if (f == nullptr) std::fclose(fp);
    return f;
}

int txtgets(host_textfile* file, char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    buf[0] = '\0';
    if (file == nullptr || size == 1) return 0;
    int n = 0;
    while (n < size - 1) {
        int c = std::fgetc(file->fp);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::fgetc(file->fp);
            if (next == '\n') c = '\n';
            else if (next != EOF) std::ungetc(next, file->fp);
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n > 0 ? 1 : 0;
}

void txtcls(host_textfile* file) {
    if (file == nullptr) return;
    std::fclose(file->fp);
    delete file;
}

}  // extern "C"
