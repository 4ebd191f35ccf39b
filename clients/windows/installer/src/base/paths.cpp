/*
 * Splits Windows paths as text, on either separator. The volume is found first and kept apart, so
 * that neither ".." nor a search for the last element can eat into it. Joining and taking the
 * directory both end in cleanPath, so their results share one normal form.
 */
#include "paths.h"

#include <vector>

namespace tavrin {

std::string_view volumeName(std::string_view path) {
  // A drive needs no separator after it: "C:a" has the volume "C:" and is relative to that drive's
  // current directory.
  if (path.size() >= 2 && path[1] == ':') {
    const char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return path.substr(0, 2);
  }
  // UNC: two separators, a server name, a separator and a share name.
  if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
      path[2] != '.') {
    // The server name starts at index 2, already known to be no separator, so the scan begins one
    // further on. For "\\srv\pub\x" it stops at index 5 and the result is "\\srv\pub".
    std::size_t i = 3;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i + 1 < path.size() && !isSeparator(path[i + 1])) {
      std::size_t j = i + 1;
      while (j < path.size() && !isSeparator(path[j])) ++j;
      return path.substr(0, j);
    }
  }
  return {};
}

std::string cleanPath(std::string_view path) {
  const std::string_view volume = volumeName(path);
  std::string out(volume);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  path.remove_prefix(volume.size());
  const bool rooted = !path.empty() && isSeparator(path[0]);

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound includes the end, so an empty rest still makes one pass, with an empty part that is
  // dropped.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // ".." removes the element before it. With nothing left to remove it is dropped at a root
      // and kept in a relative path: "\..\a" gives "\a", but "a\..\..\b" gives "..\b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }

  // A relative path whose first element holds a colon keeps a ".\" in
  // front: "a\..\c:\x" must not clean to the drive path "c:\x".
  if (volume.empty() && !rooted && !parts.empty() && parts[0].find(':') != std::string_view::npos)
    out.append(".\\");
  if (rooted) out.push_back('\\');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out.append(parts[i]);
  }
  if (out.empty()) return ".";
  // Only a drive is two characters long. "C:" alone means its current directory, so it becomes
  // "C:.", not the root.
  if (out == volume && !rooted && volume.size() == 2) out.push_back('.');
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    // Joining "C:" and "x" therefore gives the rooted "C:\x", not "C:x"; separators doubled here
    // are collapsed by cleanPath.
    if (!joined.empty()) joined.push_back('\\');
    joined.append(e);
  }
  if (joined.empty()) return {};
  return cleanPath(joined);
}

std::string directoryPart(std::string_view path) {
  const std::size_t volume = volumeName(path).size();
  std::size_t i = path.size();
  while (i > volume && !isSeparator(path[i - 1])) --i;
  return cleanPath(path.substr(0, i));
}

std::string lastElement(std::string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  // Measured after trimming, so "C:\" is reduced to "C:", which is all volume, and the result is
  // empty.
  const std::size_t volume = volumeName(path).size();
  std::size_t i = path.size();
  while (i > volume && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

}  // namespace tavrin
