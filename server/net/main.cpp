// murmhost: the Murmelan host (telnet, SSH, browser terminal), and its admin tool (murmhost admin ...).
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "host/server.h"
#include "server/net/admin.h"
#include "server/net/admin_tool.h"
#include "server/net/server.h"
#include "server/net/settings.h"

#ifndef MURM_VERSION
// The fallback for a build that defines no version of its own; --version prints it.
#define MURM_VERSION "unknown"
#endif
// Where an installed host finds its modules, relative to its own directory.
#ifndef MURM_INSTALLED_MODULE_DIR
#define MURM_INSTALLED_MODULE_DIR "../lib/murmelan"
#endif

namespace {

// The program's own path; the module directory is found from it, so the
// binary runs wherever it is installed or built.
std::string own_path(const char* argv0) {
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. If the
    // link cannot be read, argv[0] has to do, which may be a relative or bare name.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return argv0;
    return std::string(buf, static_cast<std::size_t>(n));
}

void usage(const murm::net::HostSettings& defaults) {
    std::cout << "usage: murmhost [--config FILE] [--SETTING VALUE ...]\n"
                 "       murmhost admin [--config FILE] [--data_dir DIR] COMMAND ...\n"
                 "       murmhost --version | --help\n\n"
                 "Settings are read from the settings file (--config FILE, else\n"
                 "<data_dir>/murmhost.conf when it exists) as `name = value` lines, then\n"
                 "from the command line as --name VALUE or --name=VALUE (- and _ are the\n"
                 "same). Each with its default:\n"
              << murm::net::settings_help(defaults) << "\nAdmin commands:\n"
              << murm::net::admin_usage();
}

bool is_arg(const char* a, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!std::strcmp(a, n)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    murm::net::HostSettings settings;
    const std::string module_dir = murm::net::default_module_dir(own_path(argv[0]), MURM_INSTALLED_MODULE_DIR);
    const bool admin = argc > 1 && !std::strcmp(argv[1], "admin");
    // Help and version are answered before any settings are read, so a broken settings file cannot
    // block them. They count at any position, while "admin" counts only as the first argument; the
    // words after it then start at index 2.
    for (int i = admin ? 2 : 1; i < argc; ++i) {
        if (is_arg(argv[i], {"--help", "-h"})) {
            settings.module_dir = module_dir;
            usage(settings);
            return 0;
        }
        if (is_arg(argv[i], {"--version", "-V"})) {
            std::cout << "murmhost " << MURM_VERSION << " (host interface " << HOST_API_VERSION
                      << ", modules in " << module_dir << ")\n";
            return 0;
        }
    }
    // Takes the arguments that are not settings: the command words for the admin tool, while for
    // the host itself one left over is an error.
    std::vector<std::string> rest;
    std::string error;
    if (!murm::net::build_settings(settings, argc, argv, admin ? 2 : 1, &rest, &error)) {
        std::cerr << "murmhost: " << error << "\n";
        return 2;
    }
    // A directory from the settings file or the command line wins; the computed one only fills a
    // gap.
    if (settings.module_dir.empty()) settings.module_dir = module_dir;
    // The page beside the program in the build tree, else where it is installed.
    if (settings.web_dir.empty()) {
        namespace fs = std::filesystem;
        // For /opt/m/bin/murmhost, dir is /opt/m/bin: /opt/m/bin/web is used if it is a directory,
        // else /opt/m/share/murmelan/web. The error_code keeps is_directory from throwing; a
        // failed look counts as "not there".
        const fs::path dir = fs::path(own_path(argv[0])).parent_path();
        std::error_code ec;
        settings.web_dir = fs::is_directory(dir / "web", ec) ? (dir / "web").string()
                                                             : (dir / "../share/murmelan/web").lexically_normal().string();
    }
    // Branches off before a Server exists, so an admin command never starts the host here.
    if (admin) return murm::net::run_admin_tool(settings, rest);
    if (!rest.empty()) {
        std::cerr << "murmhost: unexpected argument \"" << rest[0] << "\" (try --help)\n";
        return 2;
    }
    murm::net::Server server(std::move(settings));
    return server.run();
}
