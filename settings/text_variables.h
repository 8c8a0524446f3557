// The module's text variables: the thirteen colour variables and the two
// global-command words.
#pragma once

// Registers all fifteen with the host, in start-up's order.
void register_text_variables(void);
