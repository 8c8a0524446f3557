// murmhost: the Murmelan telnet host, and its admin tool (murmhost admin ...).
#include <cstring>
#include <iostream>

#include "server/net/admin.h"
#include "server/net/admin_tool.h"
#include "server/net/server.h"
#include "server/net/settings.h"

#ifndef MURM_MODULE_DIR
#define MURM_MODULE_DIR "./modules"
#endif

namespace {

void usage(const murm::net::HostSettings& defaults) {
    std::cout << "usage: murmhost [--config FILE] [--SETTING VALUE ...]\n"
                 "       murmhost admin [--data-dir DIR] COMMAND ...\n\n"
                 "Settings (in the settings file as `name = value`; default file\n"
                 "<data_dir>/murmhost.conf):\n"
              << murm::net::settings_help(defaults) << "\nAdmin commands:\n"
              << murm::net::admin_usage();
}

}  // namespace

int main(int argc, char** argv) {
    murm::net::HostSettings settings;
    settings.module_dir = MURM_MODULE_DIR;
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(settings);
        return 0;
    }
    const bool admin = argc > 1 && !std::strcmp(argv[1], "admin");
    std::vector<std::string> rest;
    std::string error;
    if (!murm::net::build_settings(settings, argc, argv, admin ? 2 : 1, &rest, &error)) {
        std::cerr << "murmhost: " << error << "\n";
        return 2;
    }
    if (admin) return murm::net::run_admin_tool(settings, rest);
    if (!rest.empty()) {
        std::cerr << "murmhost: unexpected argument \"" << rest[0] << "\" (try --help)\n";
        return 2;
    }
    murm::net::Server server(std::move(settings));
    return server.run();
}
