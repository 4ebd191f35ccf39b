// How a fuzz target reports a broken property: the property's name on
// standard error, then an abort, which libFuzzer records as a finding
// together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tavrin::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

}  // namespace tavrin::fuzz
