// The audit trail: timestamped entries in <data dir>/AUDIT.LOG, on the
// console unless disabled, and handed to the front end.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "server/core/format.h"
#include "server/core/state.h"

namespace murm::host::detail {

namespace {

// Control bytes (a caller's text may end up in a detail) are written as
// \xNN so an entry is always one line of the log.
std::string printable(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", u);
            r += b;
        } else {
            r += c;
        }
    }
    return r;
}

void write_entry(const std::string& caption, const std::string& detail) {
    std::time_t t = static_cast<std::time_t>(now_seconds());
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(stamp) + "  " + printable(caption) + "  |  " + printable(detail) + "\n";
    if (g.audit_log != nullptr) {
        std::fputs(line.c_str(), g.audit_log);
        std::fflush(g.audit_log);
    }
    if (g.settings.audit_to_console) std::fputs(line.c_str(), stderr);
    if (g.fe.audit) g.fe.audit(caption, detail);
}

}  // namespace

void open_audit_log() {
    close_audit_log();
    std::filesystem::path p = std::filesystem::path(g.settings.data_dir) / "AUDIT.LOG";
    g.audit_log = std::fopen(p.string().c_str(), "a");
    if (g.audit_log == nullptr) std::fprintf(stderr, "murmhost: cannot open %s\n", p.string().c_str());
}

bool reopen_audit_log(std::string* error) {
    const std::string p = (std::filesystem::path(g.settings.data_dir) / "AUDIT.LOG").string();
    std::FILE* fresh = std::fopen(p.c_str(), "a");
    if (fresh == nullptr) {
        *error = "cannot open " + p + ": " + std::strerror(errno);
        return false;
    }
    close_audit_log();
    g.audit_log = fresh;
    return true;
}

void close_audit_log() {
    if (g.audit_log != nullptr) std::fclose(g.audit_log);
    g.audit_log = nullptr;
}

void audit(const std::string& caption, const std::string& detail) {
    if (g.in_audit) {
        // Written once the entry being written is done, in order.
        if (g.nested_taken < kMaxNestedAudit) {
            g.nested_audit.emplace_back(caption, detail);
            ++g.nested_taken;
        } else {
            ++g.nested_dropped;
        }
        return;
    }
    g.in_audit = true;
    write_entry(caption, detail);
    while (!g.nested_audit.empty()) {
        auto [c, det] = std::move(g.nested_audit.front());
        g.nested_audit.pop_front();
        write_entry(c, det);
    }
    if (g.nested_dropped > 0) {
        // Entries made while this one is written are not kept: the count
        // would never end if each such entry made another.
        g.nested_taken = kMaxNestedAudit;
        write_entry("Host: audit", "more than " + std::to_string(kMaxNestedAudit) +
                                       " entries were made while others were being written; dropped: " +
                                       std::to_string(g.nested_dropped));
    }
    g.nested_taken = 0;
    g.nested_dropped = 0;
    g.in_audit = false;
}

bool first_report(const std::string& key) {
    if (g.reported.count(key) != 0) return false;
    if (g.reported.size() >= kMaxReportedFaults) {
        if (!g.reported_full) {
            g.reported_full = true;
            audit("Host: fault reports", std::to_string(kMaxReportedFaults) +
                                             " different faults were reported; further ones are not "
                                             "(their markers still show) until the host is started again");
        }
        return false;
    }
    g.reported.insert(key);
    return true;
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" void shocst_v(const char* caption, const char* detail_fmt, const host_arg* args, int nargs) {
    std::string fmt = detail_fmt != nullptr ? detail_fmt : "";
    std::string detail = render_audited(fmt, args, nargs, "", "audit detail \"" + fmt + "\"");
    audit(caption != nullptr ? caption : "", detail);
}
