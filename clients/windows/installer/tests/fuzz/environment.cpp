// The environment variables that decide which program a child process is and
// what it loads, for any values. The input's NUL bytes separate PATHEXT,
// PATH, SystemRoot and then the entries of the environment block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"
#include "base/paths.h"
#include "property.h"

namespace {

using namespace tavrin;
using tavrin::fuzz::require;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Split at ";", empty entries dropped, lower-cased, a "." in front where
// missing; the four classic extensions for an empty value.
std::vector<std::string> referenceExtensions(std::string_view pathext) {
  if (pathext.empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> out;
  std::string entry;
  for (std::size_t i = 0; i <= pathext.size(); ++i) {
    if (i < pathext.size() && pathext[i] != ';') {
      entry.push_back(pathext[i]);
      continue;
    }
    if (!entry.empty()) out.push_back(lower(entry[0] == '.' ? entry : "." + entry));
    entry.clear();
  }
  return out;
}

// Split at ";" outside double quotes, the quotes removed, empty entries
// dropped.
std::vector<std::string> referenceDirectories(std::string_view path) {
  std::vector<std::string> out;
  std::string entry;
  bool quoted = false;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == ';' && !quoted)) {
      if (!entry.empty()) out.push_back(entry);
      entry.clear();
    } else if (path[i] == '"') {
      quoted = !quoted;
    } else {
      entry.push_back(path[i]);
    }
  }
  return out;
}

std::string nameOf(std::string_view entry) { return lower(entry.substr(0, entry.find('=', 1))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts = fuzz::nulSeparated(data, size);
  texts.resize(std::max<std::size_t>(texts.size(), 3));
  const std::string& pathext = texts[0];
  const std::string& path = texts[1];
  const std::string& root = texts[2];
  const std::vector<std::string> entries(texts.begin() + 3, texts.end());

  require(executableExtensions(pathext) == referenceExtensions(pathext),
          "PATHEXT is read by the rules");
  require(pathDirectories(path) == referenceDirectories(path), "PATH is read by the rules");

  // PowerShell is pinned below an absolute SystemRoot only; whatever that
  // value holds, the program path that comes of it stays on its volume.
  if (isAbsolutePath(root)) {
    const std::string program =
        joinPath({root, "System32", "WindowsPowerShell", "v1.0", "powershell.exe"});
    require(isAbsolutePath(program), "the PowerShell path is absolute");
    std::string volume(volumeName(root));
    for (char& c : volume) c = c == '/' ? '\\' : c;
    require(volumeName(program) == volume, "the PowerShell path stays on the volume");
    require(lastElement(program) == "powershell.exe", "the PowerShell path names powershell.exe");
  }

  // Whatever the block holds, PowerShell sees one PSModulePath: the system's.
  const std::string modules = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\Modules";
  const std::vector<std::string> block = lastOccurrences(powershellEnvironment(entries, modules));
  std::vector<std::string> names;
  std::size_t moduleEntries = 0;
  for (const std::string& entry : block) {
    const std::string name = nameOf(entry);
    for (const std::string& seen : names) require(seen != name, "each name occurs once");
    names.push_back(name);
    if (name == "psmodulepath") {
      ++moduleEntries;
      require(entry == "PSModulePath=" + modules, "PSModulePath is the system's module directory");
    }
  }
  require(moduleEntries == 1, "exactly one PSModulePath");

  // Every other variable keeps its last value, in the order of the block.
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = nameOf(entries[i]);
    bool later = false;
    for (std::size_t j = i + 1; j < entries.size() && !later; ++j)
      later = nameOf(entries[j]) == name;
    if (!later && name != "psmodulepath") expected.push_back(entries[i]);
  }
  expected.push_back("PSModulePath=" + modules);
  require(block == expected, "the other variables pass with their last values");
  return 0;
}
