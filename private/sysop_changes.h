// Sysop commands that change what a caller is: his class ("/g" by bracket
// letter, "/v" normal user), his shown line number ("/line#"), his handle
// ("/ch"); and the deletion of a stored chat profile ("/deluser").
#pragma once

int cmd_set_class(void);      // "/g" user letter
int cmd_make_normal(void);    // "/v" user
int cmd_line_number(void);    // "/line#" number user
int cmd_change_handle(void);  // "/ch" user handle
int cmd_delete_user(void);    // "/deluser" user-id
