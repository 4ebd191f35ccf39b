// remove_install_directory [<ProgramFiles>]: removes the install directory
// from wherever this program was placed, so that tests can run the removal
// from inside the directory it removes. The argument, if any, becomes this
// process's ProgramFiles first (Wine resets that variable in every new
// process). On failure the error goes to standard error and the exit status
// is 1.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "removal/install_directory.h"

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv != nullptr && argc > 1) ::SetEnvironmentVariableW(L"ProgramFiles", argv[1]);
  const tavrin::Status s = tavrin::removeInstallDirectory();
  if (s) return 0;
  std::fprintf(stderr, "%s\n", s.error().text.c_str());
  return 1;
}
