// The process entry: everything happens in the library the tests link.
#include <windows.h>

#include "entry/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return tavrin::runProgram(::GetCommandLineW());
}
