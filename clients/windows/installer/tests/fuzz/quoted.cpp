// A quoted value, for any bytes: it shows no raw control character and no
// invalid UTF-8, and reading its escapes back gives the value unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "cli/quoted.h"
#include "property.h"

namespace {

using tavrin::fuzz::require;

// A code point in UTF-8, through the UTF-16 form that Windows would see.
std::string utf8(char32_t c) {
  std::u16string w;
  if (c < 0x10000) {
    w.push_back(static_cast<char16_t>(c));
  } else {
    w.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    w.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  return tavrin::toUtf8(w);
}

std::optional<char32_t> hex(std::string_view digits) {
  char32_t v = 0;
  for (char d : digits) {
    if (d >= '0' && d <= '9') {
      v = v * 16 + static_cast<char32_t>(d - '0');
    } else if (d >= 'a' && d <= 'f') {
      v = v * 16 + static_cast<char32_t>(d - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

// Reads the text between the quotes back into bytes: \xHH is one byte,
// \uHHHH and \UHHHHHHHH a character in UTF-8.
std::optional<std::string> unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (q[i] == '"') return std::nullopt;  // an unescaped quote inside
    if (q[i] != '\\') {
      out.push_back(q[i]);
      continue;
    }
    if (++i == q.size()) return std::nullopt;
    const std::string_view letters = "abfnrtv", controls = "\a\b\f\n\r\t\v";
    const char e = q[i];
    if (e == '"' || e == '\\') {
      out.push_back(e);
    } else if (letters.find(e) != std::string_view::npos) {
      out.push_back(controls[letters.find(e)]);
    } else {
      const std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
      if (n == 0 || i + n >= q.size()) return std::nullopt;
      const std::optional<char32_t> v = hex(q.substr(i + 1, n));
      if (!v) return std::nullopt;
      if (e == 'x') {
        out.push_back(static_cast<char>(*v));
      } else {
        out += utf8(*v);
      }
      i += n;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string q = tavrin::quoted(value);
  for (unsigned char c : q) require(c >= 0x20 && c != 0x7F, "no raw control character");
  require(tavrin::toUtf8(tavrin::toUtf16(q)) == q, "valid UTF-8");
  const std::optional<std::string> back = unquote(q);
  require(back.has_value(), "well-formed escapes between two quotes");
  require(*back == value, "the escapes read back give the value");
  return 0;
}
