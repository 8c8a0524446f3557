// Opening a full-screen form the one way every form of the module opens:
// the others are told the caller stepped out, the screen is bound to its
// field specification, the initial answers are written into the host's
// scratch text, and the host starts the form on the caller's form area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/forms.h"

// Steps 1 and 2: notice 55 to the others, the screen bound to spec; the
// answer list in vdatmp starts empty.
void begin_form(int screen, const char* spec);

// Step 3: one initial answer ("NAME=value" and a NUL) appended to vdatmp.
void form_answer(const char* name, const char* value);
void form_answer_number(const char* name, long value);

// Step 4: the answers and the form area to the host, the screen prepared,
// editor_slot set, and the form started.
void start_form(uint8_t editor_slot, host_fsd_verify verify, host_fsd_done done);

// A verify routine's check that a text answer fits the size bytes (its
// terminating NUL included) it is read back into: VFYOK, or VFYREJ with the
// reason in fsdemg, so an answer is never cut short unseen when it is stored.
int verify_fits(const char* answer, std::size_t size);

// Every completion routine's refusal: the form was left without saving.
// Returns 1 when the answers count (the caller saved), else shows message
// 288 and returns 0.
int form_was_saved(int save);

// A completion routine's end: the success message, then the prompt.
void form_finished(void);
