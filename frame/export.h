// Visibility of module symbols outside the module library. The library is
// built with hidden symbols; what is marked here can be found by name in the
// loaded module (dlsym), which is how tests inspect module-wide state and
// call a few routines of the running module. A visible name must not equal
// any symbol of the host, or the host's definition would take its place.
#pragma once

#define MURM_VISIBLE __attribute__((visibility("default")))
