// The preference form: "/set" alone for the caller's own profile (form 304)
// and the sysop's defaults of new profiles (form 301, "/config2"), with the
// form's verify and completion routines.
#pragma once

int cmd_preferences(void);  // "/set" alone
