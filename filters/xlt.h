// The translation filter: talk in the channel named "ebonix" passes through
// the sysop's table MURMELAN.XLT, whose lines read pattern|replacement|
// alternative|. Every occurrence of a pattern gets the replacement, or, when
// an alternative is given, either text with an even chance.
#pragma once

#include "frame/export.h"

// Start-up and "/xltfile" (visible by name for tests).
MURM_VISIBLE void xlt_load(void);
// Returns the text to deliver (the input itself, or a translated copy).
const char* xlt_translate(int sender, const char* text);
// Translation for text that arrived on a channel's link (no sender line).
const char* xlt_translate_channel(int slot, const char* text);
