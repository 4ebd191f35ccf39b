/*
 * Turns a slash-separated tree path into a relative Windows path, element by element, and refuses
 * the whole path at the first bad element. The second check works on finished paths: it cleans
 * both and compares them as text.
 */
#include "base/payload_path.h"

#include <algorithm>

#include "base/paths.h"

namespace tavrin {

std::string payloadRelativePath(std::string_view path) {
  constexpr std::string_view top = "payload/";
  if (!path.starts_with(top)) return {};
  path.remove_prefix(top.size());
  std::string relative;
  for (;;) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view element = path.substr(0, end);
    // A trailing slash, or "payload/" alone, leaves an empty element and is refused here.
    if (element.empty() || element == "." || element == ".." ||
        element.find_first_of("\\:") != std::string_view::npos) {
      return {};
    }
    relative.append(element);
    if (end == path.size()) break;
    relative.push_back('\\');
    path.remove_prefix(end + 1);
  }
  if (relative.starts_with("..")) return {};
  return relative;
}

bool liesBelow(std::string_view target, std::string_view root) {
  std::string prefix = cleanPath(root);
  // The closing backslash keeps "C:\Tavrin2\a" from counting as below "C:\Tavrin". The root itself
  // is not below itself, and letter case must match.
  if (!prefix.ends_with('\\')) prefix.push_back('\\');
  const std::string cleaned = cleanPath(target);
  return cleaned.size() > prefix.size() && cleaned.starts_with(prefix);
}

}  // namespace tavrin
