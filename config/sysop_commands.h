// The sysop's one-word configuration commands: "/ver" (for everybody),
// "/lock", "/si" and "/xltfile".
#pragma once

int cmd_version(void);      // "/ver"
int cmd_lock(void);         // "/lock"
int cmd_system_info(void);  // "/si"
int cmd_reload_xlt(void);   // "/xltfile"
