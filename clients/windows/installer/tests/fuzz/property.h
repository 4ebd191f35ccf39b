// What the fuzz targets share: how a broken property is reported (its name
// on standard error, then an abort, which libFuzzer records as a finding
// together with the input), and how an input becomes a list of texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

// The input cut at every NUL byte: no input is no text, "a\0" is "a" and an
// empty text.
inline std::vector<std::string> nulSeparated(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts;
  if (size == 0) return texts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t end = rest.find('\0');
    texts.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) return texts;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace tavrin::fuzz
