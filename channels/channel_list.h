// The channel list ("/t" or "/list" alone): every named slot in slot order.
#pragma once

int cmd_channel_list(void);  // "/t", "/list"
