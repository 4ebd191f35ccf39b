// A value placed inside a single-quoted PowerShell string comes back
// unchanged when the script is read the way PowerShell reads it, and the
// script around it stays as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/text.h"
#include "powershell.h"
#include "property.h"

namespace {

using tavrin::fuzz::readScript;
using tavrin::fuzz::require;

}  // namespace

// The reader itself must tell a closing quote from a doubled one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto a = readScript("'it''s'; x");
  const auto b = readScript("'a\u2019\u2018b\u201A rest");
  require(a && a->code == u"'; x" && a->values == std::vector<std::u16string>{u"it's"},
          "reader: doubled apostrophe");
  require(b && b->code == u"' rest" && b->values == std::vector<std::u16string>{u"a\u2018b"},
          "reader: typographic quotes");
  require(!readScript("'open''"), "reader: unterminated string");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto script =
      readScript("Remove-Item -LiteralPath '" + tavrin::powershellLiteral(value) + "'; exit 0");
  require(script.has_value(), "the string ends");
  require(script->code == u"Remove-Item -LiteralPath '; exit 0", "the script stays as written");
  require(script->values == std::vector<std::u16string>{tavrin::toUtf16(value)},
          "the value comes back unchanged");
  return 0;
}
