// Entering and leaving chat, and coming back from a form.
#pragma once

#include "frame/export.h"

int enter_chat(void);         // input at sub-state 0; the input routine's result
void leave_chat(void);        // takes the current line out of chat (sub-state unchanged)
int stop_listing_input(void); // input at sub-state 1: ends the member listing; returns 1
// First step of every form and line-editor completion (visible by name for tests).
extern "C" MURM_VISIBLE void return_from_form(void);

// Commands.
int cmd_handle(void);  // "/h" name
