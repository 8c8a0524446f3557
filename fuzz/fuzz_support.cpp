// Shared pieces of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/config_rec.h"
#include "host/host.h"

namespace murm::fuzz {

void fail(const std::string& what, std::string_view detail) {
    std::string shown;
    // Going through unsigned char keeps a byte such as 0xe9 positive, so it prints as \xe9 and not
    // sign-extended; input past 2000 bytes is left out.
    for (unsigned char c : detail.substr(0, 2000)) {
        // A backslash is escaped too, so a \x in the report can't be mistaken for typed text.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    std::fprintf(stderr, "FUZZ FAILURE: %s\n  %s\n", what.c_str(), shown.c_str());
    std::abort();
}

void* module_symbol(const char* name) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the symbol belongs to
    // the running copy and not a fresh one.
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) fail("the chat module is not loaded", dlerror());
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    if (s == nullptr) fail("module symbol missing", name);
    return s;
}

namespace {
std::string run_dir;
void remove_run_dir() {
    std::error_code ec;
    if (!run_dir.empty()) std::filesystem::remove_all(run_dir, ec);
}
}  // namespace

murm::test::Driver& run_driver(int lines, bool load_module) {
    static murm::test::Driver* d = nullptr;
    // Only the first call's arguments count; later calls get the same driver whatever they pass.
    if (d == nullptr) {
        d = new murm::test::Driver(lines, load_module);
        run_dir = d->data_dir();
        std::atexit(remove_run_dir);
    }
    return *d;
}

void trim_audit(murm::test::Driver& d) {
    d.clear_audit();
    const std::string path = d.data_dir() + "/AUDIT.LOG";
    std::error_code ec;
    // On an error file_size returns the largest value, so truncate is still tried, but it creates
    // no missing file.
    if (std::filesystem::file_size(path, ec) > (1u << 20)) ::truncate(path.c_str(), 0);
}

void use_normal_key() {
    auto* config = static_cast<config_rec*>(module_symbol("config"));
    stzcpy(config->nmlkey, "NORMAL", sizeof config->nmlkey);
}

// Adds to *bells without clearing it, so the caller sets the start value.
std::size_t foreign_control(std::string_view out, int* bells) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == '\r' || c == '\n') continue;
        if (c == '\a') {
            ++*bells;
            continue;
        }
        if (c == 0x1b) {
            std::size_t j = i + 1;
            if (j >= out.size() || out[j] != '[') return i;
            ++j;
            while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
            if (j >= out.size() || out[j] != 'm') return i;
            // Resumes after the 'm': in ESC[1;31mHi, i goes from 0 to 6 and the loop moves on to
            // 'H'. ESC[2J stops at 'J' and returns 0, the place of the ESC.
            i = j;
            continue;
        }
        // Bytes 0x80 to 0x9f count as controls as well; 0xa0 and above pass.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return i;
    }
    return std::string_view::npos;
}

}  // namespace murm::fuzz
