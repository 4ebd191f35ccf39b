// Shows one result dialog for the tests that read it from the screen:
//   show_dialog message <hex>     the message box with these bytes as its text
//   show_dialog completed 0|1|first  the completion dialog after an update,
//                                    an uninstall or a first install
//   show_dialog fallback 0|1|first   the same where comctl32 has no TaskDialog
//   show_dialog failing 0|1|first    the same where TaskDialog fails
#include <windows.h>

#include <string>
#include <string_view>

#include "entry/dialogs.h"

namespace {

HRESULT WINAPI failingTaskDialog(HWND, HINSTANCE, PCWSTR, PCWSTR, PCWSTR,
                                 TASKDIALOG_COMMON_BUTTON_FLAGS, PCWSTR, int*) {
  return E_FAIL;
}

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view what = argv[1], arg = argv[2];
  const tavrin::Completion completion = arg == "1"       ? tavrin::Completion::uninstall
                                        : arg == "first" ? tavrin::Completion::firstInstall
                                                         : tavrin::Completion::update;
  if (what == "message") {
    tavrin::message(fromHex(arg));
  } else if (what == "completed") {
    tavrin::completed(completion);
  } else if (what == "fallback") {
    tavrin::showCompletion(completion, nullptr);
  } else if (what == "failing") {
    tavrin::showCompletion(completion, failingTaskDialog);
  } else {
    return 2;
  }
  return 0;
}
