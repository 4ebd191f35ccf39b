// Any process command line: split as the reference splitter splits it,
// split the same again once quoted, and read to the options, help request or
// diagnostics that the reference option rules give.
#include "cli/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "cli/options.h"
#include "property.h"
#include "reference.h"

using namespace tavrin;
using tavrin::fuzz::require;

// Takes the raw bytes as one command line, NUL bytes included, and checks splitting first, since
// the expected parse below is built from the split arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = splitCommandLine(line);
  require(args == fuzz::referenceSplit(line), "the splitter agrees with the reference");
  // Compares argument lists, not text: the input's own spacing and quoting need not survive the
  // round trip.
  require(splitCommandLine(joinCommandLine(args)) == args,
          "a split command line quoted again splits the same");

  const Request request = readCommandLine(line);
  // The first argument is the program's name, which the usage listing takes; an empty split gives
  // an empty name.
  const std::string program = args.empty() ? "" : args.front();
  // Options start after the program's name. With no arguments, begin() + 1 would pass the end, so
  // the empty list goes in as it is.
  const fuzz::ReferenceParse expected = fuzz::referenceParse(
      args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end()));
  // An error is tested before help, so it decides the outcome even if both are set.
  if (!expected.error.empty()) {
    require(request.exitStatus == 2, "a parse error ends with status 2");
    require(request.diagnostics == expected.error + "\n" + usage(program),
            "a parse error writes its line and the usage listing");
  } else if (expected.help) {
    require(request.exitStatus == 0, "help ends with status 0");
    require(request.diagnostics == usage(program), "help writes the usage listing");
  } else {
    // An empty status, unlike 0 for help, means that the program goes on; only then are the
    // options compared.
    require(!request.exitStatus.has_value(), "a parsed command line runs an action");
    require(request.diagnostics.empty(), "a parsed command line writes nothing");
    require(fuzz::sameOptions(request.options, expected.options),
            "the options are the reference's");
  }
  return 0;
}
