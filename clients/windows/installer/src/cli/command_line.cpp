/*
 * Walks the line once and holds back each run of backslashes until the next character shows
 * whether they are literal or belong to a double quote.
 */
#include "cli/command_line.h"

#include <utility>

namespace tavrin {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    // Tested after the blanks are skipped, so trailing blanks add no empty argument, while ""
    // still gives one.
    if (i == line.size()) return args;

    std::string arg;
    bool quoted = false;
    std::size_t slashes = 0;
    for (; i < line.size() && (quoted || !blank(line[i])); ++i) {
      const char c = line[i];
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg.push_back('"');
        } else {
          // The line "a""b c" gives a"b and then c, as the section ends at the doubled quote.
          if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
            arg.push_back('"');
            ++i;
          }
          quoted = !quoted;
        }
        slashes = 0;
        continue;
      }
      arg.append(slashes, '\\');
      slashes = 0;
      arg.push_back(c);
    }
    arg.append(slashes, '\\');
    args.push_back(std::move(arg));
  }
}

}  // namespace tavrin
