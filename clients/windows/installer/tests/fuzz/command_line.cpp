// The process command line, for any bytes: what quoting joins splits back
// unchanged, splitting is stable under quoting again, and reading a whole
// command line either runs or ends with the usage listing and status 0 or 2.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "cli/command_line.h"
#include "cli/options.h"
#include "property.h"

namespace {

using tavrin::fuzz::require;

// A command line cannot hold a NUL character, so NUL separates arguments.
std::vector<std::string> arguments(std::string_view data) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find('\0', start);
    args.emplace_back(data.substr(start, end - start));
    if (end == std::string_view::npos) return args;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> args = arguments(bytes);
  require(tavrin::splitCommandLine(tavrin::joinCommandLine(args)) == args,
          "joined arguments split back unchanged");

  if (bytes.find('\0') != std::string_view::npos) return 0;
  const std::vector<std::string> split = tavrin::splitCommandLine(bytes);
  require(tavrin::splitCommandLine(tavrin::joinCommandLine(split)) == split,
          "a split command line quoted again splits the same");

  const tavrin::Request request = tavrin::readCommandLine(bytes);
  const std::string usage = tavrin::usage(split.empty() ? std::string_view() : split.front());
  if (!request.exitStatus) {
    require(request.diagnostics.empty(), "a run has nothing to say yet");
  } else if (*request.exitStatus == 0) {
    require(request.diagnostics == usage, "help is the usage listing");
  } else {
    require(*request.exitStatus == 2, "a parse error ends with status 2");
    const std::string& d = request.diagnostics;
    require(d.ends_with("\n" + usage), "a parse error is followed by the usage listing");
    const bool known = d.starts_with("bad flag syntax: ") ||
                       d.starts_with("flag provided but not defined: -") ||
                       d.starts_with("invalid boolean value \"") ||
                       d.starts_with("flag needs an argument: -owner-sid\n");
    require(known, "a parse error is one of the four");
  }
  return 0;
}
