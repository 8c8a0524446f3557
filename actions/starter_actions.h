// The starter actions of a new board (starter_actions.cpp).
#pragma once

// Start-up, before the action names are loaded: when MURMACT.DAT holds no
// action, stores those of MURMELAN.ACT.
void install_starter_actions(void);
