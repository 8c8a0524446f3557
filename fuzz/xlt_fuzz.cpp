// Fuzzes the translation-table loader and the translation of talk: the input
// up to its first NUL is the sysop's table file, the rest (or a sentence of
// common words) is what a caller in the translated channel says. The table
// is loaded as "/xltfile" loads it; the listener beside the speaker must get
// no control byte but colour, and no table line outgrows its slot.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "channels/channel_rec.h"
#include "core/chat_area.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"

using murm::fuzz::fail;

namespace {

constexpr int kSlot = 3;  // a permanent channel slot, named "ebonix" below
constexpr int kMsgBell = 101;

struct Chat {
    murm::test::Driver& d = murm::fuzz::run_driver(3, true);
    int speaker = -1, listener = -1;
    void (*load)() = nullptr;
    char (*table)[70] = nullptr;

    Chat() {
        murm::fuzz::use_normal_key();
        load = reinterpret_cast<void (*)()>(murm::fuzz::module_symbol("_Z8xlt_loadv"));
        table = *static_cast<char(**)[70]>(murm::fuzz::module_symbol("xlt_lines"));
        speaker = d.enter(murm::test::Caller{"SPEAKER"});
        listener = d.enter(murm::test::Caller{"LISTENER"});
        if (speaker < 0 || listener < 0) fail("callers could not enter", "");
        channel_rec* channels = *static_cast<channel_rec**>(murm::fuzz::module_symbol("channel_table"));
        channel_rec& ch = channels[kSlot];
        std::memset(&ch, 0, sizeof ch);
        stzcpy(ch.name, "ebonix", sizeof ch.name);
        ch.moderator = -1;
    }
    chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Chat* chat = new Chat;
    murm::test::Driver& d = chat->d;
    const std::string given(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = given.find('\0');
    const std::string table = given.substr(0, nul);
    std::string said = nul == std::string::npos ? "the man is going to the house with my friend"
                                                : given.substr(nul + 1, 400);
    for (char& c : said)
        if (c == '\r' || c == '\n') c = ' ';  // one line of talk

    {
        std::ofstream f(d.data_dir() + "/MURMELAN.XLT", std::ios::binary | std::ios::trunc);
        f << table;
    }
    chat->load();
    for (int i = 0; i < 300; ++i)
        if (strnlen(chat->table[i], 70) == 70) fail("a table line fills its slot with no terminator", given);

    auto* note_line = reinterpret_cast<void (*)(int)>(murm::fuzz::module_symbol("note_line"));
    for (int line : {chat->speaker, chat->listener}) {
        chat->area(line)->cur_channel = kSlot;
        note_line(line);  // the module's own moves tell it so
    }
    chat->area(chat->speaker)->flood_count = 0;
    d.clear_all();
    d.type(chat->speaker, said);
    int bells = 0;
    const std::string heard = d.output(chat->listener);
    const std::size_t at = murm::fuzz::foreign_control(heard, &bells);
    if (at != std::string::npos) fail("a control byte reached the listener", heard.substr(at > 40 ? at - 40 : 0, 120));
    if (bells > d.count(chat->listener, kMsgBell)) fail("a bell the speaker typed reached the listener", heard);
    if (!d.connected(chat->speaker) || !d.connected(chat->listener)) fail("a caller was put off", given);
    murm::fuzz::trim_audit(d);
    return 0;
}
