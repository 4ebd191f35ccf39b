// The double-quoted form of a value in a diagnostic ("invalid boolean value
// %q ..."), for any bytes: it reads back to exactly those bytes, and holds
// only printable ASCII or valid UTF-8 of printable characters, so no value
// can hide, reorder or break the line it is shown in.
#include "cli/quoted.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "property.h"

namespace {

using tavrin::fuzz::require;

// One character in UTF-8, by way of its UTF-16 form.
std::string utf8(char32_t cp) {
  std::u16string units;
  if (cp >= 0x10000) {
    units = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
             static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
  } else {
    units = {static_cast<char16_t>(cp)};
  }
  return tavrin::toUtf8(units);
}

std::optional<char32_t> hex(std::string_view digits) {
  char32_t v = 0;
  for (char c : digits) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

// Reads a double-quoted text back: the escapes \a \b \f \n \r \t \v \\ \"
// \xHH (one byte) \uHHHH \UHHHHHHHH (one character, no surrogate); a bare
// double quote inside, a line feed or any other escape is malformed.
std::optional<std::string> unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  std::size_t i = 0;
  while (i < q.size()) {
    const char c = q[i];
    if (c == '"' || c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 == q.size()) return std::nullopt;
    const char e = q[i + 1];
    constexpr std::string_view letters = "abfnrtv\\\"", meanings = "\a\b\f\n\r\t\v\\\"";
    if (const std::size_t k = letters.find(e); k != std::string_view::npos) {
      out.push_back(meanings[k]);
      i += 2;
      continue;
    }
    const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0 || i + 2 + digits > q.size()) return std::nullopt;
    const auto v = hex(q.substr(i + 2, digits));
    if (!v) return std::nullopt;
    if (e == 'x') {
      out.push_back(static_cast<char>(*v));
    } else {
      if (*v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;
      out += utf8(*v);
    }
    i += 2 + digits;
  }
  return out;
}

// Characters that must never appear as themselves in a diagnostic: the
// controls, every blank but the ASCII space, the invisible format
// characters (bidirectional overrides and isolates, zero-width ones, the
// byte order mark), line and paragraph separators, surrogates, private use
// and the noncharacters.
bool neverShown(char32_t c) {
  constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},
      {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xDFFF},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  for (const auto& [first, last] : ranges) {
    if (c >= first && c <= last) return true;
  }
  return (c & 0xFFFE) == 0xFFFE;
}

// Strict UTF-8 decoding of one character; 0 when the bytes are not one.
std::size_t decode(std::string_view s, char32_t& cp) {
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  const std::size_t n = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  if (n == 0 || n > s.size()) return 0;
  cp = n == 1 ? lead : lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (n > 1 && cp < shortest[n]) return 0;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string q = tavrin::quoted(value);

  const auto back = unquote(q);
  require(back.has_value(), "the quoted form is well formed");
  require(*back == value, "the quoted form reads back to the value");

  std::string_view rest = q;
  while (!rest.empty()) {
    char32_t cp = 0;
    const std::size_t n = decode(rest, cp);
    require(n > 0, "the quoted form is valid UTF-8");
    require(!neverShown(cp), "no control, invisible or odd blank character is shown as itself");
    require(cp < 0x80 || tavrin::isPrintable(cp), "every character shown as itself is printable");
    rest.remove_prefix(n);
  }
  return 0;
}
