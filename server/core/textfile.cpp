// Text files of the data directory for modules (host/textfile.h): bare names
// only, read in text mode so that CR LF line ends arrive as LF.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "server/core/state.h"

struct host_textfile {
    std::FILE* fp;
};

namespace {

// A bare file name: no directory part, nothing that climbs out.
bool acceptable(const std::string& name) {
    return murm::host::detail::plain_file_name(name) && name.find("..") == std::string::npos;
}

}  // namespace

using namespace murm::host::detail;

extern "C" {

host_textfile* txtopn(const char* name) {
    const std::string n = name != nullptr ? name : "";
    if (!acceptable(n)) {
        audit("Host: text file", "refused the name \"" + n + "\": not a plain file name");
        return nullptr;
    }
    const std::filesystem::path path = std::filesystem::path(g.settings.data_dir) / n;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;  // missing: the module decides
    std::FILE* fp = std::fopen(path.string().c_str(), "rb");
    if (fp == nullptr) return nullptr;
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
