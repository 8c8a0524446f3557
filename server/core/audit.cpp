// The audit trail: timestamped entries in <data dir>/AUDIT.LOG, on the
// console unless disabled, in syslog when asked for, and handed to the front
// end.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <syslog.h>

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
    if (g.settings.audit_to_syslog) {
        // The caption is the message; the detail follows it.
        std::string msg = printable(caption);
        if (!detail.empty()) msg += ": " + printable(detail);
        const int priority = murm::host::audit_priority(caption, detail);
        if (g.settings.syslog_sink)
            g.settings.syslog_sink(priority, msg);
        else
            ::syslog(LOG_DAEMON | priority, "%s", msg.c_str());
    }
    if (g.fe.audit) g.fe.audit(caption, detail);
}

}  // namespace

void open_audit_log() {
    close_audit_log();
    if (g.settings.audit_to_syslog && !g.settings.syslog_sink) ::openlog("murmhost", LOG_PID, LOG_DAEMON);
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

namespace murm::host {

int audit_priority(const std::string& caption, const std::string& detail) {
    std::string c = caption;
    std::transform(c.begin(), c.end(), c.begin(), [](unsigned char x) { return static_cast<char>(std::tolower(x)); });
    auto has = [&c](const char* w) { return c.find(w) != std::string::npos; };
    // A module the host would not load is a fault, not a caller refused.
    if (has("module refused")) return LOG_ERR;
    for (const char* w : {"login failed", "refused", "cut off", "timed out", "weak", "connection closed"})
        if (has(w)) return LOG_WARNING;
    // The record file entry at a first start is the one that is no fault.
    if (has("record file") && detail.find(": created with key") != std::string::npos) return LOG_INFO;
    // Faults say so in their caption, or are about a service called wrongly
    // or a file the host cannot use.
    if (c == "host: audit") return LOG_ERR;  // entries were dropped
    for (const char* w : {"fail", "fault", "not ", "cannot", "damaged", "missing", "overflow", "dropped", "bad ",
                          "memory", "form", "line editor", "record file", "message file", "text file",
                          "text variable", "module definition", "polling", "byenow", "clock", "busy"})
        if (has(w)) return LOG_ERR;
    return LOG_INFO;
}

void ConnectionAudit::entry(const std::string& caption, const std::string& detail) {
    if (written_ < one_by_one_) {
        ++written_;
        detail::audit(caption, detail);
        return;
    }
    for (auto& [c, n] : counted_) {
        if (c == caption) {
            ++n;
            return;
        }
    }
    if (counted_.size() < kCaptions)
        counted_.emplace_back(caption, 1);
    else
        ++others_;
}

void ConnectionAudit::tick(const std::string& who) {
    const std::string tail = " more in the last second from " + who + ", not audited one by one";
    for (const auto& [c, n] : counted_) detail::audit(c, std::to_string(n) + tail);
    if (others_ > 0) detail::audit("Host: entries held back", std::to_string(others_) + " of other kinds" + tail);
    counted_.clear();
    others_ = 0;
    written_ = 0;
}

uint64_t ConnectionAudit::held() const {
    uint64_t n = others_;
    for (const auto& c : counted_) n += c.second;
    return n;
}

}  // namespace murm::host

using namespace murm::host::detail;

extern "C" void shocst_v(const char* caption, const char* detail_fmt, const host_arg* args, int nargs) {
    std::string fmt = detail_fmt != nullptr ? detail_fmt : "";
    std::string detail = render_audited(fmt, args, nargs, "", "audit detail \"" + fmt + "\"");
    audit(caption != nullptr ? caption : "", detail);
}
