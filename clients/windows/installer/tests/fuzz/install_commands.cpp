// The scripts and the uninstall command that install builds around paths
// from the environment (ProgramFiles), for any path: every script keeps its
// code and gets the path back whole as the value of its literal, read by
// PowerShell's quote rules; the uninstall command splits back into the
// installed copy's path and the two options.
#include "base/install_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "cli/command_line.h"
#include "powershell.h"
#include "property.h"

namespace {

using namespace tavrin;
using tavrin::fuzz::readScript;
using tavrin::fuzz::require;
using tavrin::fuzz::Script;

// The script for `path` is the script for a plain path with the values that
// came from the plain path (`plain` itself, or a path joined below it)
// replaced by those that come from `path`.
void requireSameScript(std::string (*make)(std::string_view), std::string_view path) {
  const std::string plain = "C:\\Plain";
  const auto base = readScript(make(plain));
  const auto got = readScript(make(path));
  require(base.has_value(), "the plain script reads");
  require(got.has_value(), "every string of the script ends");
  Script expected = *base;
  for (std::u16string& value : expected.values) {
    if (value == toUtf16(plain)) {
      value = toUtf16(path);
    } else if (value == toUtf16(joinPath({plain, "Tavrin.exe"}))) {
      value = toUtf16(joinPath({path, "Tavrin.exe"}));
    }
  }
  require(got->code == expected.code, "the script's code stays as written");
  require(got->values == expected.values, "the path comes back whole as the value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  requireSameScript(clientCheckScript, path);
  requireSameScript(signatureScript, path);
  requireSameScript(firewallScript, path);
  requireSameScript(shortcutScript, path);

  // Windows cannot create a folder whose name holds a double quote, so an
  // install with such a path ends before the entry is written.
  if (path.find('"') == std::string_view::npos) {
    for (const RegistryValue& v : uninstallValues(path)) {
      if (v.name != "UninstallString") continue;
      const std::vector<std::string> expected = {joinPath({path, "Tavrin-Setup.exe"}),
                                                 "--uninstall", "--purge"};
      require(splitCommandLine(v.data) == expected, "the uninstall command splits back");
    }
  }
  return 0;
}
