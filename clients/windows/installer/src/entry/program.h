// From the process command line to the exit status.
#pragma once

namespace tavrin {

int runProgram(const wchar_t* commandLine);

}  // namespace tavrin
