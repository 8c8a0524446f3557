// The colour form: "/color" for the caller's own colours (form 303) and the
// sysop's default colours of new profiles (form 302, "/config3"), with its
// completion routine. The form's fields are colour entries 0..14; entries
// 15..19 are on no form.
#pragma once

int cmd_colours(void);  // "/color"
