/*
 * Splits PATH and PATHEXT values, takes paths apart, words failures and filters environment
 * entries, all on plain text without asking the system. Case is ignored by lowering ASCII letters
 * only, so bytes of other characters are compared as they are. The functions keep no state between
 * calls.
 */
#include "command.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "paths.h"

namespace tavrin {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// The name of an entry: up to the first "=" after its first character, so
// that the per-drive entries ("=C:=C:\dir") keep their leading "=".
std::string_view variableName(std::string_view entry) {
  // "=C:=C:\dir" gives "=C:"; an entry without a later "=" is its own name in full.
  return entry.substr(0, entry.find('=', 1));
}

}  // namespace

std::vector<std::string> executableExtensions(std::string_view pathext) {
  // Only a wholly empty value gets the defaults; ";" gives an empty list.
  if (pathext.empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> exts;
  std::size_t start = 0;
  while (start <= pathext.size()) {
    // The minimum turns "not found" into the text's end, after which start passes the size and the
    // loop stops. ".EXE;;py" gives ".exe" and ".py".
    const std::size_t end = std::min(pathext.find(';', start), pathext.size());
    std::string ext = lowered(pathext.substr(start, end - start));
    if (!ext.empty()) {
      if (ext[0] != '.') ext.insert(0, 1, '.');
      exts.push_back(std::move(ext));
    }
    start = end + 1;
  }
  return exts;
}

std::vector<std::string> pathDirectories(std::string_view path) {
  std::vector<std::string> dirs;
  std::string dir;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') {
      // Quotes only switch the state and are not copied: "C:\a;b";C:\c gives C:\a;b and C:\c. An
      // unclosed quote makes the rest one directory.
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!dir.empty()) dirs.push_back(std::move(dir));
      // A moved-from string has unspecified contents, so it is emptied before the next directory
      // is gathered.
      dir.clear();
    } else {
      dir.push_back(c);
    }
  }
  if (!dir.empty()) dirs.push_back(std::move(dir));
  return dirs;
}

std::string_view programName(std::string_view program) {
  const std::size_t slash = program.find_last_of("\\/");
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

std::string_view extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t end = path.find_last_of(":\\/");
  // A dot before the last separator belongs to a directory: "C:\a.b\c" has no extension.
  if (dot == std::string_view::npos || (end != std::string_view::npos && end > dot)) return {};
  return path.substr(dot);
}

bool isAbsolutePath(std::string_view path) {
  const std::string_view volume = volumeName(path);
  if (volume.empty()) return false;
  if (volume.size() > 2) return true;  // \\server\share
  // "C:a" depends on the drive's current directory, so a drive needs a separator after it.
  return path.size() > 2 && isSeparator(path[2]);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowered(a) == lowered(b);
}

std::string lookupFailure(std::string_view name, std::string_view reason) {
  std::string out = "exec: \"";
  for (char c : name) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.append("\": ").append(reason);
  return out;
}

std::string exitStatusText(std::uint32_t code) {
  if (code < 65536) return "exit status " + std::to_string(code);
  // A 32-bit value has at most eight hexadecimal digits, so to_chars cannot run out of room.
  char hex[8];
  const auto end = std::to_chars(hex, hex + sizeof hex, code, 16).ptr;
  return "exit status 0x" + std::string(hex, end);
}

std::vector<std::string> lastOccurrences(std::vector<std::string> entries) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  // Going backwards, the first entry seen for a name is its last occurrence; the reversal below
  // restores the order. "Path=a", "X=1", "PATH=b" leaves "X=1", "PATH=b".
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert(lowered(variableName(*it))).second) kept.push_back(std::move(*it));
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

std::vector<std::string> powershellEnvironment(const std::vector<std::string>& entries,
                                               std::string_view modules) {
  constexpr std::string_view prefix = "psmodulepath=";
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    // The prefix includes "=", so a longer name that merely begins the same stays. An entry
    // shorter than the prefix gives a shorter piece, which cannot match.
    if (!equalsIgnoringCase(std::string_view(entry).substr(0, prefix.size()), prefix)) {
      out.push_back(entry);
    }
  }
  out.push_back("PSModulePath=" + std::string(modules));
  return out;
}

}  // namespace tavrin
