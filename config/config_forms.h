// The sysop's configuration forms: "/config" (form 300, the main settings),
// "/config2" and "/config3" (the preferences and colours new profiles start
// with, forms 301 and 302 on the preference and colour forms' routines) and
// "/dw" (form 308, the dirty words). Each completion routine stores the
// answers in the configuration record and rewrites the stored record.
#pragma once

int cmd_config(void);       // "/config"
int cmd_config2(void);      // "/config2"
int cmd_config3(void);      // "/config3"
int cmd_dirty_words(void);  // "/dw"
