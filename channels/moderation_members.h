// Moderating the members of a temporary channel: "/invite", "/boot" and
// "/assign". Each names its target from the second word on.
#pragma once

int cmd_boot(void);    // "/boot" user
int cmd_invite(void);  // "/invite" user
int cmd_assign(void);  // "/assign" user
