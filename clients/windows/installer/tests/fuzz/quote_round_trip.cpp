// Any list of arguments (the input's NUL bytes separate them; a command line
// cannot hold NUL), each quoted with quoteCommandLineArgument and joined by
// blanks, splits back into the same list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "cli/command_line.h"
#include "property.h"

using namespace tavrin;
using tavrin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = fuzz::nulSeparated(data, size);

  require(splitCommandLine(joinCommandLine(args)) == args, "the joined arguments split back");
  for (const std::string& arg : args)
    require(splitCommandLine(quoteCommandLineArgument(arg)) == std::vector<std::string>{arg},
            "one quoted argument is one argument");
  return 0;
}
