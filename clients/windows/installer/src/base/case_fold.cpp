/*
 * Turns each text into UTF-16, then into code points folded one by one through a sorted table, and
 * compares the two results whole.
 */
#include "case_fold.h"

#include <algorithm>
#include <string>
#include <utility>

#include "text.h"

namespace tavrin {
namespace {

constexpr std::pair<char32_t, char32_t> folds[] = {
#include "case_fold_table.inc"
};
// The binary search in fold needs ascending keys; a misplaced entry stops the build.
static_assert(std::ranges::is_sorted(folds, {}, &std::pair<char32_t, char32_t>::first));

char32_t fold(char32_t c) {
  const auto* it = std::ranges::lower_bound(folds, c, {}, &std::pair<char32_t, char32_t>::first);
  // The search may land on a larger key or the end; then c stays itself.
  return it != std::end(folds) && it->first == c ? it->second : c;
}

// The folded code points of a text; a lone surrogate stays itself.
std::u32string folded(std::string_view text) {
  const std::u16string units = toUtf16(text);
  std::u32string out;
  out.reserve(units.size());
  // No increment here: nextCodePoint moves i past what it read.
  for (std::size_t i = 0; i < units.size();) out.push_back(fold(nextCodePoint(units, i)));
  return out;
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

}  // namespace tavrin
