// Private messages: "/p" user text (also /p12 and /p-Bob- with the reference
// glued on) and "//" text to the caller last written to. The short form,
// "/" and a name, is part of the talk path.
#pragma once

int cmd_private_message(void);  // "/p" forms
int cmd_reply_private(void);    // "//"
