// The result dialogs: the only user interface of the setup program. Both
// are modal, return when the user has closed them, and report nothing back:
// a dialog that cannot be shown does not change the outcome of a run.
#pragma once

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <string>
#include <string_view>

#include "base/notice.h"

namespace tavrin {

// A message box with the program's caption, an OK button and the icon asked
// for.
void message(std::string_view text, NoticeIcon icon = NoticeIcon::none);
void message(const Notice& notice);

// What the completion dialog reports. A first install has no identity or
// connection of before to speak of; an update has.
enum class Completion { firstInstall, update, uninstall };

// The completion dialog: a task dialog, or a message box where there is
// none.
void completed(Completion what);

// The completion dialog's texts, as Windows is given them.
struct CompletionPage {
  std::wstring title, instruction, content;
};
CompletionPage completionPage(Completion what);

// A text as a dialog shows it: UTF-16, every NUL and every byte that is not
// UTF-8 shown as U+FFFD.
std::wstring dialogText(std::string_view text);

// A function looked up by name in a library from the system directory only,
// never one that happens to lie beside the program; null when there is none.
// The library stays loaded: user32 and comctl32 leave window classes and
// callbacks behind that the system may still call after a dialog has closed.
template <class Function>
Function systemFunction(const wchar_t* library, const char* name) {
  const HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

using TaskDialogFunction = HRESULT(WINAPI*)(HWND, HINSTANCE, PCWSTR, PCWSTR, PCWSTR,
                                            TASKDIALOG_COMMON_BUTTON_FLAGS, PCWSTR, int*);

// completed() with the given TaskDialog; null stands for a system whose
// common controls have none.
void showCompletion(Completion what, TaskDialogFunction taskDialog);

}  // namespace tavrin
