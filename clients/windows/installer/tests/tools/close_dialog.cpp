// close_dialog [-pictures FOLDER]: waits (at most 120 s) for the window that
// ends a setup run with dialogs (the progress window once it has turned into
// the completion page, or the message box of a failed run), prints its
// caption and the texts it shows, and presses its button, as a person
// reading it would. Lets the demo show the setup program's window and go
// on. With -pictures, saves progress-window.bmp (once its bar has moved) and the last window as completion-page.bmp or
// failure-box.bmp in FOLDER, and prints their paths. Exit status 1 when no
// such window appeared in time.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "support/screenshot.h"

namespace {

// The captions the setup program gives its windows.
constexpr std::wstring_view progressCaption = L"Tavrin";
constexpr std::wstring_view completionCaption = L"Tavrin \u00B7 安装向导";
constexpr std::wstring_view boxCaption = L"Tavrin 安装程序";

constexpr ULONGLONG limitMs = 120'000;
// The progress window's picture is taken once its bar has moved, or after
// this long at the start.
constexpr ULONGLONG progressPictureAfterMs = 3000;

std::string utf8(std::wstring_view text) {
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

struct Contents {
  std::vector<std::wstring> texts;
  HWND button = nullptr;  // the last enabled one
};

BOOL CALLBACK collect(HWND child, LPARAM param) {
  auto& contents = *reinterpret_cast<Contents*>(param);
  if (classOf(child) == L"Button") {
    if (::IsWindowEnabled(child)) contents.button = child;
  } else if (::IsWindowVisible(child)) {
    if (std::wstring text = textOf(child); !text.empty()) contents.texts.push_back(text);
  }
  return TRUE;
}

Contents contentsOf(HWND window) {
  Contents contents;
  ::EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&contents));
  return contents;
}

// The dialog-class windows on screen (message boxes and task dialogs share
// the class), by caption.
struct Seen {
  HWND progress = nullptr;  // still the progress page
  HWND last = nullptr;      // the completion page or the failure box, ready to be closed
  std::wstring caption;
};

BOOL CALLBACK look(HWND window, LPARAM param) {
  auto& seen = *reinterpret_cast<Seen*>(param);
  if (!::IsWindowVisible(window) || classOf(window) != L"#32770") return TRUE;
  const std::wstring caption = textOf(window);
  // The progress page keeps its Close button disabled; it enables it only
  // for a moment to close itself before a failure box.
  const bool closable = contentsOf(window).button != nullptr;
  if ((caption == completionCaption || caption == boxCaption) && closable) {
    seen.last = window;
    seen.caption = caption;
    return FALSE;
  }
  if (caption == progressCaption) seen.progress = window;
  return TRUE;
}

BOOL CALLBACK findBar(HWND child, LPARAM param) {
  if (classOf(child) != L"msctls_progress32") return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

bool barMoved(HWND window) {
  HWND bar = nullptr;
  ::EnumChildWindows(window, findBar, reinterpret_cast<LPARAM>(&bar));
  DWORD_PTR position = 0;
  return bar != nullptr &&
         ::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position) &&
         position > 0;
}

void savePicture(HWND window, const std::filesystem::path& path) {
  if (tavrin::test::saveScreenshot(window, path)) {
    std::printf("picture: %s\n", utf8(path.wstring()).c_str());
  } else {
    std::printf("picture: %s shows nothing (the window was not drawn)\n",
                utf8(path.wstring()).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path pictures;
  if (argc == 3 && std::string_view(argv[1]) == "-pictures") {
    pictures = argv[2];
  } else if (argc != 1) {
    std::fputs("usage: close_dialog [-pictures FOLDER]\n", stderr);
    return 2;
  }
  const ULONGLONG start = ::GetTickCount64();
  ULONGLONG progressSince = 0;
  bool progressSaved = pictures.empty();
  Seen seen;
  while (seen.last == nullptr && ::GetTickCount64() - start < limitMs) {
    seen = {};
    ::EnumWindows(look, reinterpret_cast<LPARAM>(&seen));
    if (seen.progress != nullptr && !progressSaved) {
      if (progressSince == 0) progressSince = ::GetTickCount64();
      if (barMoved(seen.progress) ||
          ::GetTickCount64() - progressSince >= progressPictureAfterMs) {
        ::Sleep(100);  // for the bar to be drawn as it stands
        savePicture(seen.progress, pictures / L"progress-window.bmp");
        progressSaved = true;
      }
    }
    if (seen.last == nullptr) ::Sleep(50);
  }
  if (seen.last == nullptr) {
    std::fputs("no completion page or failure box appeared within 120 s\n", stderr);
    return 1;
  }
  const Contents contents = contentsOf(seen.last);
  std::printf("[%s]\n", utf8(textOf(seen.last)).c_str());
  for (const std::wstring& text : contents.texts) std::printf("%s\n", utf8(text).c_str());
  if (!pictures.empty()) {
    savePicture(seen.last, pictures / (seen.caption == boxCaption ? L"failure-box.bmp"
                                                                  : L"completion-page.bmp"));
  }
  std::fflush(stdout);
  ::PostMessageW(contents.button, BM_CLICK, 0, 0);
  return 0;
}
