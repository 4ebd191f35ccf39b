// Paths built from environment values (ProgramFiles, ProgramData,
// SystemRoot) and names found on disk, for any texts: cleaning is stable and
// leaves no doubled separator, no "." or ".." element and no slash; a name
// joined to a root stays at the end, and a root that is absolute keeps
// the result on its volume and below its root. The input's first NUL byte
// separates the root from the name.
#include "base/paths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"

namespace {

using namespace tavrin;
using tavrin::fuzz::require;

std::vector<std::string_view> elements(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void requireClean(std::string_view path) {
  require(cleanPath(path) == path, "cleaning is stable");
  require(path.find('/') == std::string_view::npos, "only backslashes");
  const std::string_view volume = volumeName(path);
  std::string_view rest = path.substr(volume.size());
  if (rest.empty() || rest == "." || rest == "\\") return;  // a volume, its root, "."
  const bool rooted = rest.starts_with('\\');
  if (rooted) rest.remove_prefix(1);
  // The ".\" that keeps a first element with a colon from reading as a drive.
  if (!rooted && volume.empty() && rest.starts_with(".\\")) {
    rest.remove_prefix(2);
    require(rest.substr(0, rest.find('\\')).find(':') != std::string_view::npos,
            "\".\" only before a colon");
  }
  bool leading = !rooted;
  for (std::string_view e : elements(rest)) {
    require(!e.empty(), "no doubled or trailing separator");
    require(e != ".", "no \".\" element");
    if (e == "..") {
      require(leading, "\"..\" only at the start of a relative path");
    } else {
      leading = false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view root = input.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? "Tavrin" : input.substr(nul + 1);

  requireClean(cleanPath(input));
  requireClean(cleanPath(root));
  if (volumeName(root).empty() && !root.starts_with('\\') && !root.starts_with('/'))
    require(volumeName(cleanPath(root)).empty() && !cleanPath(root).starts_with('\\'),
            "a relative path stays relative");

  const std::string joined = joinPath({root, "Tavrin"});
  requireClean(joined);
  // After a separator, or after the drive of a drive-relative root ("C:Tavrin").
  const std::size_t before = joined.size() - 6;
  require(joined.ends_with("Tavrin") &&
              (before == 0 || joined[before - 1] == '\\' || before == volumeName(joined).size()),
          "the joined name stays at the end");
  require(directoryPart(joined) == cleanPath(directoryPart(joined)), "the parent is clean");

  const std::string found = joinPath({root, name});
  if (!found.empty()) requireClean(found);

  std::string volume(volumeName(root));
  for (char& c : volume) c = c == '/' ? '\\' : c;
  const bool absolute =
      !volume.empty() && root.size() > volume.size() && isSeparator(root[volume.size()]);
  if (absolute) {
    require(volumeName(joined) == volume, "an absolute root keeps its volume");
    require(joined.size() > volume.size() && joined[volume.size()] == '\\',
            "an absolute root stays rooted");
  }
  return 0;
}
