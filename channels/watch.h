// Watching channels: "/watch" and "/unwatch" with a channel or "all". A
// watched channel's talk and actions also reach the watcher (delivery does
// that); here only the caller's watched_channels set changes.
#pragma once

int cmd_watch(void);    // "/watch" channel
int cmd_unwatch(void);  // "/unwatch" channel
