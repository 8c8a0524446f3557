// The global commands' listings (the routine the host calls is in frame/events.h).
#pragma once

// Writes the female listing (female nonzero) or the male listing into the
// current caller's output: every caller on the system with that sex, with
// the module he is in.
void list_by_sex(int female);
