// "/mod" name: a caller opens a temporary channel, becomes its moderator and
// moves into it. The channel starts private.
#pragma once

int cmd_mod(void);  // "/mod" name
