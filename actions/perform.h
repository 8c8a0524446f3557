// Performing actions: the talk group's step for lines that are no command.
#pragma once

// Fills dest (ACTION_EXPAND_SIZE bytes) from an action text, replacing the
// substitution codes with the actor's and the target's names and pronouns;
// second_person addresses the target as "you". target -1: none.
void expand_action_text(char* dest, const char* src, int second_person, int actor, int target);

// The talk group's step: performs an action, or hands a line that is no
// action to handle_talk.
int action_step(void);
