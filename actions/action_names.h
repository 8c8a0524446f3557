// The in-memory index of action names (action_names, action_count): loading
// it, keeping it sorted, listing it and finding a name in it.
#pragma once

// The removal marker; it sorts after every name.
inline constexpr const char* ACTION_REMOVED = "~~~~~~~~";

// Start-up: the name of every MURMACT.DAT record, in file order, then sorted.
// More than ACTION_MAX_COUNT records: the rest are ignored.
void load_action_names(void);
// Exchange sort of the used slots by strcmp, swapping through slot 256.
void sort_action_names(void);
// Message 284, a 285 per name with a line break after every eighth, 286.
void list_actions(void);
// Slot of the name equal to word (ignoring case), -1 when there is none.
int find_action(const char* word);

// The action editor's changes; each leaves the table sorted.
int add_action_name(const char* name);  // 0 when ACTION_MAX_COUNT names are held
void rename_action_name(const char* old_name, const char* new_name);
void remove_action_name(const char* name);
