// close_dialog: waits (at most 60 s) for a visible dialog window (the
// class that message boxes and task dialogs share), prints its caption and
// the texts it shows, and presses its button, as a user reading it would.
// Lets the demo show the setup program's dialog and go on. Exit status 1
// when none appeared.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

std::string utf8(const std::wstring& text) {
  return tavrin::toUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Asked of the window's own process, which holds the texts of its controls.
std::wstring textOf(HWND window) {
  wchar_t text[4096];
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, ARRAYSIZE(text), reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 5000, &got)) {
    return {};
  }
  return std::wstring(text, got);
}

std::wstring classOf(HWND window) {
  wchar_t name[64];
  const int n = ::GetClassNameW(window, name, ARRAYSIZE(name));
  return std::wstring(name, n > 0 ? n : 0);
}

BOOL CALLBACK match(HWND window, LPARAM param) {
  if (!::IsWindowVisible(window) || classOf(window) != L"#32770") return TRUE;
  *reinterpret_cast<HWND*>(param) = window;
  return FALSE;
}

struct Contents {
  std::vector<std::wstring> texts;
  HWND button = nullptr;
};

BOOL CALLBACK collect(HWND child, LPARAM param) {
  auto& contents = *reinterpret_cast<Contents*>(param);
  if (classOf(child) == L"Button") {
    contents.button = child;
  } else if (::IsWindowVisible(child)) {
    if (std::wstring text = textOf(child); !text.empty()) contents.texts.push_back(text);
  }
  return TRUE;
}

}  // namespace

int main() {
  HWND dialog = nullptr;
  for (int i = 0; i < 600 && dialog == nullptr; ++i) {
    ::EnumWindows(match, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr) ::Sleep(100);
  }
  if (dialog == nullptr) {
    std::fputs("no dialog appeared\n", stderr);
    return 1;
  }
  Contents contents;
  ::EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&contents));
  std::printf("[%s]\n", utf8(textOf(dialog)).c_str());
  for (const std::wstring& text : contents.texts) std::printf("%s\n", utf8(text).c_str());
  if (contents.button != nullptr) ::PostMessageW(contents.button, BM_CLICK, 0, 0);
  return 0;
}
