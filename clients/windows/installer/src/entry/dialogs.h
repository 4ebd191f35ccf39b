// The result dialogs: the only user interface of the setup program. Both
// are modal, return when the user has closed them, and report nothing back:
// a dialog that cannot be shown does not change the outcome of a run.
#pragma once

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <string_view>

namespace tavrin {

// A plain message box with the program's caption and an OK button.
void message(std::string_view text);

// The completion dialog after an install (`remove` false) or an uninstall
// (`remove` true): a task dialog, or a message box where there is none.
void completed(bool remove);

using TaskDialogFunction = HRESULT(WINAPI*)(HWND, HINSTANCE, PCWSTR, PCWSTR, PCWSTR,
                                            TASKDIALOG_COMMON_BUTTON_FLAGS, PCWSTR, int*);

// completed() with the given TaskDialog; null stands for a system whose
// common controls have none.
void showCompletion(bool remove, TaskDialogFunction taskDialog);

}  // namespace tavrin
