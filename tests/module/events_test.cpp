// Start-up and the host event routines: registration and audit entries, the
// logon routine's clean-up of a reused line, account deletion, shutdown.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_ref.h"
#include "frame/module_state.h"
#include "tests/module/module_fixture.h"

namespace murm::test {
namespace {

using audit_entry = std::pair<std::string, std::string>;

// Both halves of the entry must match exactly, so a right caption with another version text does
// not count, and a change of the version string fails every test that calls this.
bool has_entry(const Driver& d, const std::string& caption) {
    const auto& a = d.audit();
    return std::any_of(a.begin(), a.end(), [&](const audit_entry& e) {
        return e.first == caption && e.second == "Murmelan! 2.6";
    });
}

uint8_t module_flags_now() { return *module_var<uint8_t>("module_flags"); }

TEST(Startup, RegistersTheModuleAndDeclaresItsArea) {
    Driver d;
    EXPECT_EQ(d.core().module_description(d.module_number()), "Murmelan Teleconference");
    EXPECT_EQ(*module_var<int>("module_number"), d.module_number());
    EXPECT_TRUE(has_entry(d, "Murmelan: Installing Actions"));
    // Still zero here because the search for the hot key module waits for the first logon, which
    // is what sets MF_HOTKEYS_SEARCHED.
    EXPECT_EQ(module_flags_now(), 0);

    // Every line gets the whole chat area: its last byte is writable.
    const int line = d.logon(caller("Alice"));
    area(line)->reserved_tail[sizeof area(line)->reserved_tail - 1] = 1;
}

TEST(Startup, ShutdownReportsItsCleanupAndARestartRebuildsTheTables) {
    Driver d;
    d.logon(caller("Alice"));
    // This and the next two values are made non-zero so that the zeros checked after the restart
    // prove a reset.
    module_line_flags()[0] = LF_JAILED;
    *module_var<uint8_t>("tick_step") = 7;
    *module_var<int32_t>("total_words") = 99;

    d.restart();
    EXPECT_TRUE(has_entry(d, "Murmelan: Done with cleanup."));
    // Start-up ran again on fresh state: nothing of the last run survives.
    EXPECT_NE(module_line_flags(), nullptr);
    const int nterms_now = nterms;
    for (int n = 0; n < nterms_now; ++n) EXPECT_EQ(module_line_flags()[n], 0u) << n;
    EXPECT_EQ(*module_var<uint8_t>("tick_step"), 0);
    EXPECT_EQ(*module_var<int32_t>("total_words"), 0);
    EXPECT_EQ(module_flags_now(), 0);
}

TEST(Logon, ClearsTheLinesFlagsAndEveryRefusalAimedAtIt) {
    Driver d(4);
    const int a = d.logon(caller("Alice"));
    const int b = d.logon(caller("Bob"));
    const int c = d.logon(caller("Carol"));

    // Entries aimed at b, which must go, are mixed with entries aimed at a and c, which must stay,
    // so a clean-up that wipes whole sets or areas fails as well.
    set_add(area(a)->squelched, b);
    set_add(area(a)->ignored, b);
    set_add(area(a)->squelched, c);  // aimed at a line that stays
    area(a)->line_request = static_cast<int16_t>(b);
    set_add(area(c)->ignored, b);
    area(c)->line_request = static_cast<int16_t>(a);
    area(a)->last_private_to = static_cast<int16_t>(b);
    area(c)->last_private_to = static_cast<int16_t>(a);
    channel_rec& closed_door = open_channel(21, "Den");
    invite_line(closed_door, b);
    invite_line(closed_door, c);
    channel_rec& open_door = open_channel(22, "Hall");
    invite_everyone(open_door, true);
    // 0x1FFF is 2^13 - 1, bits 0 to 12.
    module_line_flags()[b] = 0x1FFF;  // all thirteen bits
    module_line_flags()[c] = LF_JAILED;

    d.hangup(b);
    // An ASSERT, because each check below is about line b and means nothing if Dave lands
    // elsewhere. Nothing is checked between hangup and logon.
    ASSERT_EQ(d.logon(caller("Dave")), b);  // the freed line is reused

    EXPECT_EQ(module_line_flags()[b], 0u);
    EXPECT_EQ(module_line_flags()[c], LF_JAILED);
    EXPECT_FALSE(set_has(area(a)->squelched, b));
    EXPECT_FALSE(set_has(area(a)->ignored, b));
    EXPECT_FALSE(set_has(area(c)->ignored, b));
    // -1 stands for "no line"; 0 could not, being a valid line index.
    EXPECT_EQ(value(area(a)->line_request), -1);
    EXPECT_TRUE(set_has(area(a)->squelched, c));
    EXPECT_EQ(value(area(c)->line_request), a);
    // "//" does not reach the newcomer, nor does the old caller's invitation.
    auto invited = [](const channel_rec& ch, int line) { return (ch.invited[line >> 5] >> (line & 31) & 1u) != 0; };
    EXPECT_EQ(value(area(a)->last_private_to), -1);
    EXPECT_EQ(value(area(c)->last_private_to), a);
    EXPECT_FALSE(invited(channels()[21], b));
    EXPECT_TRUE(invited(channels()[21], c));
    EXPECT_TRUE(invites_everyone(channels()[22]));  // a public channel stays public
}

TEST(Logon, TakesOverTypingKeysUnlessTheHotKeyModuleIsLoaded) {
    {
        Driver d;
        d.logon(caller("Alice"));
        EXPECT_EQ(module_flags_now(), MF_HOTKEYS_SEARCHED | MF_OWN_TYPING);
    }
    {
        Driver d;
        // Static, so that the record handed to register_module by address outlives the driver.
        static module_rec hotkeys{};
        stzcpy(hotkeys.descrp, "QUENNAVO HOTKEYS", sizeof hotkeys.descrp);
        // Has to come before the first logon, since the search is made then. The second logon
        // shows that the result stays the same for later callers.
        register_module(&hotkeys);
        d.logon(caller("Alice"));
        d.logon(caller("Bob"));
        EXPECT_EQ(module_flags_now(), MF_HOTKEYS_SEARCHED);
    }
}

TEST(DeleteAccount, RemovesOnlyThatProfile) {
    Driver d;
    // Value-initialised, so all bytes not set here go into the file as zeros.
    auto* p = new user_profile{};
    for (const char* uid : {"Alice", "Bob"}) {
        stzcpy(p->userid, uid, sizeof p->userid);
        insert_record(profile_file(), p, PROFILE_MIN_RECORD);
    }
    delete p;

    // The lower-case name must still find the record stored as "Bob".
    d.core().delete_account("bob");
    d.core().delete_account("Nobody");  // never chatted: nothing happens
    EXPECT_TRUE(read_record(profile_file(), "Bob").empty());
    EXPECT_EQ(read_record(profile_file(), "Alice").size(), PROFILE_MIN_RECORD);
}

}  // namespace
}  // namespace murm::test
