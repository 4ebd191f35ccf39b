// The process entry: everything happens in the library the tests link.
#include <windows.h>

#include "entry/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // First of all: libraries load from the system directory only, so that a
  // DLL placed beside the elevated program (in a downloads folder, say) is
  // never loaded into it.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return tavrin::runProgram(::GetCommandLineW());
}
