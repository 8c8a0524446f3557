// The common opening and closing steps of the module's full-screen forms.
#include "config/form_open.h"

#include <cstdio>
#include <cstring>

#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/dispatch.h"
#include "host/host.h"

namespace {

constexpr int MSG_INTO_FORM = 55;   // notice: (name)
constexpr int MSG_NOT_SAVED = 288;
constexpr int MSG_SAVED = 289;

// Bytes of vdatmp the answers take so far, the closing empty text not counted.
std::size_t answers_used(void) {
    // Each step skips one text and its NUL until an empty text is met: "A=1" and "BC=2" give 4 + 5
    // = 9, the offset where the next answer goes.
    std::size_t used = 0;
    while (used < HOST_VDATMP_SIZE && vdatmp[used] != '\0') used += std::strlen(vdatmp + used) + 1;
    return used;
}

}  // namespace

void begin_form(int screen, const char* spec) {
    deliver(DK_NOTICE, usrnum, MSG_INTO_FORM, 1, usrnum, nullptr, nullptr);
    fsdroom(screen, spec, 1);
    // Zeroing the whole area puts the first answer at offset 0 and leaves a NUL behind whatever
    // form_answer appends, which closes the list.
    std::memset(vdatmp, 0, HOST_VDATMP_SIZE);
}

void form_answer(const char* name, const char* value) {
    const std::size_t used = answers_used();
    const std::size_t need = std::strlen(name) + 1 + std::strlen(value) + 1;
    // The list must keep room for its closing empty text.
    if (used + need + 1 > HOST_VDATMP_SIZE) return;
    // An answer that does not fit is left out whole; otherwise need is the exact size of name,
    // equals sign, value and NUL.
    std::snprintf(vdatmp + used, need, "%s=%s", name, value);
}

void form_answer_number(const char* name, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    form_answer(name, text);
}

void start_form(uint8_t editor_slot, host_fsd_verify verify, host_fsd_done done) {
    chat_area* a = current_area();
    fsdapr(a->form_area, sizeof a->form_area, vdatmp);
    fsdbkg(fsdrft());
    // Set before fsdego, so the slot is already in place when verify or done runs.
    a->editor_slot = editor_slot;
    fsdego(verify, done);
}

int verify_fits(const char* answer, std::size_t size) {
    if (std::strlen(answer) < size) return VFYOK;
    if (size <= 2) std::snprintf(fsdemg, sizeof fsdemg, "Please type one character at most.");
    else std::snprintf(fsdemg, sizeof fsdemg, "Please type at most %zu characters.", size - 1);
    return VFYREJ;
}

int form_was_saved(int save) {
    if (fsdscb->completed != 0 && save != 0) return 1;
    // On a 0 return the completion routine has only to leave, since common_end has already run
    // here.
    prfmsg(MSG_NOT_SAVED);
    common_end();
    return 0;
}

void form_finished(void) {
    prfmsg(MSG_SAVED);
    common_end();
}
