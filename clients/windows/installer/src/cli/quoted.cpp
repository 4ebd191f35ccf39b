/*
 * Consumes the value one decoded character at a time, copying what is printable and escaping the
 * rest; undecodable input advances by a single byte, so the loop always ends.
 */
#include "cli/quoted.h"

#include "base/text.h"

namespace tavrin {
namespace {

// The controls that have a letter of their own, and their letters.
constexpr std::string_view letterControls = "\a\b\f\n\r\t\v", letters = "abfnrtv";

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
    // Surrogates are not characters: their bytes are shown one by one.
    std::size_t n = decodeUtf8(value, c);
    // Only the first byte is consumed here; the two that follow cannot begin a sequence, so they
    // come out as \xHH too.
    if (c >= 0xD800 && c <= 0xDFFF) n = 0;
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
      // Both strings share one order: line feed is at index 3, as is 'n'. The c < 0x80 test
      // matters because the cast to char would turn U+200A into a line feed.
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
