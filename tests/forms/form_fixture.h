// Fixture of the form-engine tests: the host without the chat module, the
// in-process test module of the host suite, a message file with one test
// screen, and a probe whose verify and completion routines record how the
// host called them. A test arms `open` with what the module's next input
// line should start (a form or the line editor).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/host/host_fixture.h"

namespace formtest {

constexpr int kScreen = 1;
constexpr const char* kSpec =
    "NAME(MIN=2 NOSPACES) COUNT(MIN=1 MAX=99) MODE(ALT=OFF ALT=ON MULTICHOICE) "
    "COLOUR(ALT=LT.BLUE ALT=LT.GREEN ALT=RED MULTICHOICE) NOTE(MAX=5) "
    "DONE(ALT=SAVE ALT=QUIT ALT=EDIT MULTICHOICE)";
// Field positions of kSpec.
enum : int { F_NAME, F_COUNT, F_MODE, F_COLOUR, F_NOTE, F_DONE };

constexpr const char* kMessageFile =
    "@1 screen\n"
    "Test form\n"
    " Name .. %[NAME]\n"
    " Count . %[COUNT]\n"
    " Mode .. %[MODE]  Colour %[COLOUR]  Note %[NOTE]\n"
    " Done .. %[DONE]\n"
    "@2 screen\n"
    "Broken %[NOPE] screen\n"
    "@3 screen\n"
    "Header line\n"
    " Seen by the channel:\n"
    " %[A]\n"
    "\\e[1;37m Lines per 2 seconds .. \\e[0m%[B]\n"
    "@4 screen\n"
    " Colour %[COLOUR] of \\e[1;34mLT.BLUE \\e[1;32mLT.GREEN \\e[0;31mRED\\e[0m\n"
    " Name %[NAME]\n";

constexpr std::size_t kAreaSize = 512;   // the test module's per-line area: the answer area
constexpr std::size_t kEditSize = 41;    // line editor buffer: 40 characters

// What one completion call saw.
struct DoneCall {
    int save = -1;       // argument
    int completed = -1;  // fsdscb->completed
    int line = -1;       // usrnum
    int module_no = -1;  // the line's module word during the call
    std::vector<std::string> texts;  // fsdfxt of every field
    long count = 0;      // fsdnan(F_COUNT)
    int mode = -2;       // fsdord(F_MODE)
    int colour = -2;     // fsdord(F_COLOUR)
};

struct Probe {
    std::vector<std::pair<int, std::string>> verified;  // (field, answer as given)
    std::function<int(int, char*)> verify;              // null: vfyadn
    std::vector<DoneCall> done_calls;
    std::vector<int> edit_ends;                         // end flags of the line editor
    std::vector<std::string> events;                    // "done", "edit", "hangup" in order
    bool give_back = true;  // the completion routine puts the line back into the module
    int modno = -1;

    static Probe*& current() {
        static Probe* p = nullptr;
        return p;
    }
    static int verify_cb(int field, char* answer) {
        Probe* p = current();
        p->verified.emplace_back(field, answer);
        return p->verify ? p->verify(field, answer) : vfyadn(field, answer);
    }
    // The host hangs every line up when the fixture stops it; by then the
    // probe is gone and the calls are not recorded.
    static void done_cb(int save) {
        Probe* p = current();
        if (p == nullptr) return;
        DoneCall c;
        c.save = save;
        c.completed = fsdscb->completed;
        c.line = usrnum;
        c.module_no = usrptr->module_no;
        char buf[300];
        for (int f = F_NAME; f <= F_DONE; ++f) c.texts.emplace_back(fsdfxt(f, buf, sizeof buf));
        c.count = fsdnan(F_COUNT);
        c.mode = fsdord(F_MODE);
        c.colour = fsdord(F_COLOUR);
        p->done_calls.push_back(c);
        p->events.push_back("done");
        p->back();
    }
    static int edit_cb(int end_flag) {
        Probe* p = current();
        if (p == nullptr) return 1;
        p->edit_ends.push_back(end_flag);
        p->events.push_back("edit");
        p->back();
        return 1;
    }
    void back() {
        if (!give_back) return;
        usrptr->module_no = static_cast<int16_t>(modno);
        usrptr->substate = 1;
    }
};

// Initial answers "NAME=value" each with its NUL, and the closing empty text.
inline std::string answers(const std::vector<std::string>& entries) {
    std::string s;
    for (const auto& e : entries) s += e + '\0';
    s += '\0';
    return s;
}

class FormTest : public hosttest::HostTest {
protected:
    FormTest() {
        write_file("FORMTEST.MCV", kMessageFile);
        msgs = opnmsg("FORMTEST.MCV");
        dclvda(kAreaSize);
        probe.modno = mod.modno;
        Probe::current() = &probe;
        mod.on_input = [this] {
            if (open) {
                auto o = std::move(open);
                open = nullptr;
                o();
            }
            return 1;
        };
        mod.rec.hangup = [] {
            if (Probe::current() != nullptr) Probe::current()->events.push_back("hangup");
            hosttest::TestModule::current()->hangups.push_back(usrnum);
        };
    }
    ~FormTest() override { Probe::current() = nullptr; }

    // The form the next input line opens: screen, specification, answers.
    void arm_form(const std::string& initial, int screen = kScreen, const char* spec = kSpec) {
        open = [this, initial, screen, spec] {
            setmbk(msgs);
            fsdroom(screen, spec, 1);
            std::memcpy(vdatmp, initial.data(), initial.size());
            fsdapr(area(), kAreaSize, vdatmp);
            fsdbkg(fsdrft());
            fsdego(Probe::verify_cb, Probe::done_cb);
        };
    }

    // A caller in the test module with a form open on his line.
    int open_form(const std::string& initial = answers({"NAME=bob", "COUNT=5", "MODE=ON", "COLOUR=RED"})) {
        murm::test::Caller plain{"Alice"};
        plain.ansi = false;  // asked one question per line
        int line = enter(plain);
        arm_form(initial);
        d.type(line, "open");
        mod.inputs.clear();
        return line;
    }

    char* area() { return static_cast<char*>(vdaptr); }
    char* area_of(int line) { return static_cast<char*>(vdaoff(line)); }

    // The answer area of a line as a list of "NAME=value" texts.
    std::vector<std::string> area_entries(int line) {
        std::vector<std::string> out;
        const char* p = area_of(line);
        while (*p != '\0') {
            out.emplace_back(p);
            p += out.back().size() + 1;
        }
        return out;
    }

    // Everything the line was sent since the last clear, "\n" line breaks.
    std::string seen(int line) const { return d.text(line); }

    // The last thing the line was sent: after an answer, the next question
    // ("NAME [bob]: "). The echo of typed lines is not in the trace.
    std::string last_question(int line) const {
        const auto& t = d.trace(line);
        return t.empty() ? std::string() : t.back().text;
    }

    // Types each answer in turn.
    void answer(int line, const std::vector<std::string>& typed) {
        for (const auto& t : typed) d.type(line, t);
    }

    host_msgfile* msgs = nullptr;
    Probe probe;
    std::function<void()> open;
};

}  // namespace formtest
