// Shared pieces of the fuzz targets that run the host core in process: a
// failure that stops the fuzzer with a reason, the loaded module's symbols,
// and the check of what reached another caller's screen.
#pragma once

#include <string>
#include <string_view>

#include "server/driver/driver.h"

namespace murm::fuzz {

// Prints the reason and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what, std::string_view detail);

// A visible symbol of the loaded chat module; fails when there is none.
void* module_symbol(const char* name);

// A driver kept for the whole run (a host start per input would be most of
// the time); its data directory is removed at exit.
murm::test::Driver& run_driver(int lines, bool load_module);
// Keeps a long run's audit trail small: the file is cut when it has grown
// and the driver's copy is dropped.
void trim_audit(murm::test::Driver& d);

// Lets callers of the driver's host get in as normal users (the key NORMAL).
void use_normal_key();

// The first byte of `out` that is a control byte but CR, LF or part of a
// colour sequence (ESC [ digits and semicolons m), or npos. Bells are
// counted in *bells instead, for the caller to match against the messages
// that hold one.
std::size_t foreign_control(std::string_view out, int* bells);

}  // namespace murm::fuzz
