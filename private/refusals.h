// The refusal sets: "/x" toggles a caller in the squelched set (his private
// messages are refused), "/n" in the ignored set (his talk, actions and
// private-line talk are not shown). Delivery honours both sets.
#pragma once

int cmd_squelch(void);  // "/x"
int cmd_ignore(void);   // "/n"
