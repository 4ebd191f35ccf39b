/*
 * Escapes texts for two different readers: Windows command-line parsing and single-quoted
 * PowerShell strings. The command-line half returns a complete element, enclosed when needed; the
 * PowerShell half returns only the inside, so the caller writes the surrounding quotes.
 */
#include "quote.h"

namespace tavrin {

std::string quoteCommandLineArgument(std::string_view text) {
  // Without the quotes an empty element would vanish from the command line and shift those after
  // it.
  if (text.empty()) return "\"\"";
  if (text.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(text);

  const bool enclose = text.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(text.size() + 8);
  if (enclose) out.push_back('"');
  std::size_t slashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++slashes;
    } else {
      // The run's own backslashes are already in the output, so a\"b gains two more and becomes
      // a\\\"b.
      if (c == '"') out.append(slashes + 1, '\\');  // double the run, then escape the quote
      slashes = 0;
    }
    out.push_back(c);
  }
  if (enclose) {
    out.append(slashes, '\\');
    out.push_back('"');
  }
  return out;
}

std::string joinCommandLine(const std::vector<std::string>& elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(quoteCommandLineArgument(elements[i]));
  }
  return out;
}

std::string powershellLiteral(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 4);
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(value[i]);
    if (value[i] == '\'') {
      out.push_back('\'');
    } else if (value.substr(i, 2) == "\xE2\x80" && i + 2 < value.size()) {
      // U+2018..U+201B are E2 80 98..9B in UTF-8.
      const unsigned char last = static_cast<unsigned char>(value[i + 2]);
      if (last >= 0x98 && last <= 0x9B) {
        // The first byte is already out: the other two complete the character, then all three are
        // written again. The index skips them so that they are not copied once more.
        out.append(value.substr(i + 1, 2));
        out.append(value.substr(i, 3));
        i += 2;
      }
    }
  }
  return out;
}

}  // namespace tavrin
