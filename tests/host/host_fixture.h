// Fixture of the host core's tests: a Driver without the chat module, and a
// tiny module registered in-process whose routines record how they were
// called.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "server/driver/driver.h"

namespace hosttest {

// The in-process test module. Its routines forward to the std::function
// members so each test gives them the behaviour it needs.
struct TestModule {
    module_rec rec{};
    int modno = -1;
    std::vector<std::string> inputs;          // every input line, as `input` held it
    std::vector<int> input_lines;             // usrnum during each input call
    std::function<int()> on_input;            // result of the input routine (default 1)
    std::function<void(int)> on_status;       // status routine
    std::vector<int> hangups;                 // usrnum during each hang-up call
    std::vector<int> logons;                  // usrnum during each logon call
    int shutdowns = 0;

    static TestModule*& current() {
        static TestModule* m = nullptr;
        return m;
    }

    static int input_cb() {
        TestModule* m = current();
        m->inputs.emplace_back(input);
        m->input_lines.push_back(usrnum);
        return m->on_input ? m->on_input() : 1;
    }
    static void status_cb(int code) {
        if (current()->on_status) current()->on_status(code);
    }
    static void hangup_cb() { current()->hangups.push_back(usrnum); }
    static int logon_cb() {
        current()->logons.push_back(usrnum);
        return 0;
    }
    static void shutdown_cb() { ++current()->shutdowns; }

    void install() {
        current() = this;
        stzcpy(rec.descrp, "Host Test Module", sizeof rec.descrp);
        rec.logon = logon_cb;
        rec.input = input_cb;
        rec.status = status_cb;
        rec.hangup = hangup_cb;
        rec.shutdown = shutdown_cb;
        modno = register_module(&rec);
    }
    ~TestModule() {
        if (current() == this) current() = nullptr;
    }
};

class HostTest : public ::testing::Test {
protected:
    HostTest() : d(4, false) { mod.install(); }

    // Logs a caller on and puts him into the test module.
    int enter(murm::test::Caller who = {"Alice"}) {
        int line = d.logon(who);
        d.core().select_module(line, mod.modno);
        d.settle();
        mod.inputs.clear();
        mod.input_lines.clear();
        d.clear(line);
        return line;
    }

    void write_file(const std::string& name, const std::string& content) {
        std::ofstream out(std::filesystem::path(d.data_dir()) / name, std::ios::binary);
        out << content;
    }

    // True when an audit entry's caption and detail contain both texts.
    bool audited(const std::string& caption_part, const std::string& detail_part) const {
        for (const auto& [c, det] : d.audit())
            if (c.find(caption_part) != std::string::npos && det.find(detail_part) != std::string::npos) return true;
        return false;
    }

    TestModule mod;       // outlives the host, whose stop still calls its routines
    murm::test::Driver d;
};

}  // namespace hosttest
