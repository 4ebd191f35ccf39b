// Leaving the folder the program was started in. A process's current folder
// is held open without sharing deletion, so a program that stays in the
// install folder (or one inside it) keeps its own uninstall from removing
// it; and the system tools it starts run in the system directory, where a
// relative path would name another place than the one the program meant.
#pragma once

#include "base/result.h"

namespace tavrin {

// Makes the folders taken from the environment (ProgramFiles, and with it
// the WireGuard folder, and ProgramData) absolute against the starting
// folder and sets them so in the process's environment, where every later
// reading and every child finds them; an empty or unset value is the
// starting folder itself. Then moves the current directory to the system
// directory. Errors name the variable or the folder.
Status leaveStartingFolder();

}  // namespace tavrin
