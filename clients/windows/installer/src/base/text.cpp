/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Malformed UTF-8 never fails a
 * conversion: each byte that starts no valid sequence becomes U+FFFD. Unpaired surrogates are let
 * through in both directions, so any UTF-16 text survives the trip to UTF-8 and back.
 */
#include "text.h"

namespace tavrin {
namespace {

constexpr char16_t replacement = 0xFFFD;

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Returns the number of bytes used, or 0 for a malformed or cut-off sequence, leaving `out`
// untouched. The text must not be empty, since its first byte is read unchecked.
std::size_t decodeUtf8(std::string_view s, char32_t& out) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  // C0 and C1 are left out because they could only start overlong forms. C3 A9 gives 3 << 6 |
  // 0x29, which is U+00E9.
  if (c >= 0xC2 && c <= 0xDF) {
    if (s.size() < 2 || !continuation(b(1))) return 0;
    out = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (s.size() < 3 || !continuation(b(1)) || !continuation(b(2))) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    out = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;  // surrogates (ED A0..BF) pass through on purpose
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (s.size() < 4 || !continuation(b(1)) || !continuation(b(2)) || !continuation(b(3)))
      return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
    out = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
          (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes.
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t n = decodeUtf8(text, cp);
    if (n == 0) {
      out.push_back(replacement);
      // Stepping over a single byte keeps the loop moving and lets decoding resume at the very
      // next one.
      n = 1;
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    text.remove_prefix(n);
  }
  return out;
}

// Only a NUL gives no value; malformed bytes are still replaced, as in toUtf16.
std::optional<std::u16string> toUtf16NulFree(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return toUtf16(text);
}

// `i` must be inside the text; it moves past one unit, or two for a pair. A surrogate without its
// partner is returned as it is.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i) {
  char32_t cp = text[i++];
  if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
  return cp;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // An unpaired surrogate lands here too: D800 becomes ED A0 80, which decodeUtf8 accepts.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace tavrin
