// The typing keys: the character interceptor of a caller in chat. TAB and the
// back-quote pick a colour (previewed at the cursor), which goes into the line
// as a hidden ANSI sequence ahead of the next printable character; Backspace
// takes such a sequence out together with the character before it; Ctrl-R
// shows the half-typed line again; ESC drops it; a blank that starts a line is
// kept as "_" (the talk path turns it back); other control bytes and bytes
// above 126 never reach the input.
#pragma once

// The interceptor of every typed character while a caller is in chat.
int typing_keys(int line, int ch);
