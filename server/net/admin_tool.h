// `murmhost admin COMMAND ...`: account administration on a data directory
// while the host is not running (it refuses when the host holds it).
#pragma once

#include <string>
#include <vector>

#include "server/net/settings.h"

namespace murm::net {

// Runs one admin command; returns the process exit code.
int run_admin_tool(const HostSettings& settings, const std::vector<std::string>& words);

}  // namespace murm::net
