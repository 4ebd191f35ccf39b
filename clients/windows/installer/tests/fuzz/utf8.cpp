// UTF-8 to UTF-16 and back, for any bytes: compared with a second decoder
// written the plain way (decode, then range-check), and round trips in both
// directions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "property.h"

namespace {

using tavrin::fuzz::require;

struct Decoded {
  std::u16string text;
  bool strict = true;  // no invalid byte and no encoded surrogate
};

// Each byte that does not begin a complete, shortest-form sequence of a code
// point up to U+10FFFF becomes U+FFFD on its own; encoded surrogates pass.
Decoded reference(std::string_view s) {
  Decoded out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      n = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      n = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      n = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      n = 4, cp = lead & 0x07;
    }
    bool valid = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && (n == 1 || cp >= shortest[n]) && cp <= 0x10FFFF;
    if (!valid) {
      out.text.push_back(u'\uFFFD');
      out.strict = false;
      ++i;
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) out.strict = false;
    if (cp >= 0x10000) {
      out.text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.text.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string wide = tavrin::toUtf16(bytes);
  const Decoded expected = reference(bytes);
  require(wide == expected.text, "toUtf16 agrees with the reference decoder");
  require(tavrin::toUtf16(tavrin::toUtf8(wide)) == wide, "UTF-16 from toUtf16 survives toUtf8");
  if (expected.strict)
    require(tavrin::toUtf8(wide) == bytes, "valid UTF-8 comes back byte for byte");

  const auto nulFree = tavrin::toUtf16NulFree(bytes);
  require(nulFree.has_value() == (bytes.find('\0') == std::string_view::npos),
          "toUtf16NulFree refuses exactly the texts holding a NUL");
  if (nulFree) require(*nulFree == wide, "toUtf16NulFree converts like toUtf16");

  // The same bytes read as UTF-16 code units, lone surrogates included, as
  // Windows hands them over.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  require(tavrin::toUtf16(tavrin::toUtf8(units)) == units, "any UTF-16 survives toUtf8 and back");
  return 0;
}
