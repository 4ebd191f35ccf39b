#include "cli/quoted.h"

namespace tavrin {
namespace {

// The controls that have a letter of their own, and their letters.
constexpr std::string_view letterControls = "\a\b\f\n\r\t\v", letters = "abfnrtv";

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Returns the length of the sequence at the start of `s`, 0 when invalid.
std::size_t decode(std::string_view s, char32_t& out) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t n = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, out = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, out = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, out = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!continuation(b(i))) return 0;
    out = (out << 6) | (b(i) & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return n;
}

void appendHex(std::string& out, char prefix, char32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(hex[(value >> shift) & 0xF]);
  }
}

}  // namespace

std::string quoted(std::string_view value) {
  std::string out = "\"";
  while (!value.empty()) {
    char32_t c = 0;
    const std::size_t n = decode(value, c);
    if (n == 0) {
      appendHex(out, 'x', static_cast<unsigned char>(value[0]), 2);
      value.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (isPrintable(c)) {
      out.append(value.substr(0, n));
    } else if (const std::size_t k = letterControls.find(static_cast<char>(c));
               c < 0x80 && k != std::string_view::npos) {
      out.push_back('\\');
      out.push_back(letters[k]);
    } else if (c < 0x80) {
      appendHex(out, 'x', c, 2);
    } else if (c < 0x10000) {
      appendHex(out, 'u', c, 4);
    } else {
      appendHex(out, 'U', c, 8);
    }
    value.remove_prefix(n);
  }
  out.push_back('"');
  return out;
}

}  // namespace tavrin
