// The action editor: a chat sysop's menu for creating, changing, listing and
// deleting actions, run in the input routine's own sub-states outside chat,
// with form 305 for an action's fields. Every change to MURMACT.DAT is
// mirrored in action_names at once, so the talk path sees it immediately.
#pragma once

int action_editor_input(void);  // sub-states 100..199; the input routine's result
int cmd_action_editor(void);    // "/action"
