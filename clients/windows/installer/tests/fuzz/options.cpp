// Any argument vector (the input's NUL bytes separate the arguments): the
// parser gives the options, help request or error text that the reference
// rules give.
#include "cli/options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"
#include "reference.h"

using namespace tavrin;
using tavrin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = fuzz::nulSeparated(data, size);

  const Result<ParsedOptions> parsed = parseOptions(args);
  const fuzz::ReferenceParse expected = fuzz::referenceParse(args);
  require(parsed.has_value() == expected.error.empty(), "fails exactly when the rules say so");
  if (!parsed) {
    require(parsed.error().text == expected.error, "the error text is the rules' one");
    return 0;
  }
  require(parsed->help == expected.help, "help exactly when asked for");
  if (!expected.help)
    require(fuzz::sameOptions(parsed->options, expected.options), "the options are the rules'");
  return 0;
}
