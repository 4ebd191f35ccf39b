// Names compared without regard to case (the install directory's guards
// compare paths from the environment and from the disk this way), for any
// two texts: every text equals itself, the comparison is symmetric, and on
// ASCII it is exactly the ASCII rule. The input's first NUL byte separates
// the two texts.
#include "base/case_fold.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property.h"

namespace {

using tavrin::fuzz::require;

bool ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool asciiEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view a = input.substr(0, nul);
  const std::string_view b =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  require(tavrin::equalIgnoringCase(a, a), "a text equals itself");
  const bool same = tavrin::equalIgnoringCase(a, b);
  require(same == tavrin::equalIgnoringCase(b, a), "the comparison is symmetric");
  if (ascii(a) && ascii(b)) require(same == asciiEqual(a, b), "on ASCII, the ASCII rule");
  return 0;
}
