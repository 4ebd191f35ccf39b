#include "entry/program.h"

namespace tavrin {

int runProgram(const wchar_t*) { return 0; }

}  // namespace tavrin
