// Entering and leaving chat, and coming back from a form.
#pragma once

int enter_chat(void);         // input at sub-state 0; the input routine's result
void leave_chat(void);        // takes the current line out of chat (sub-state unchanged)
void return_from_form(void);  // first step of every form and line-editor completion
