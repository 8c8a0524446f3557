// Away from the keyboard ("/afk", with or without a reason) and the profile
// text ("/aut") that the profile lookup shows.
#pragma once

int cmd_afk(void);           // "/afk"
int cmd_profile_text(void);  // "/aut"
