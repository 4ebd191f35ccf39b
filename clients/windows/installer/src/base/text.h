// Text is held as UTF-8 and handed to Windows as UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// UTF-8 to UTF-16. Every byte that is not part of a valid sequence becomes
// U+FFFD; the three-byte form of a lone surrogate passes through as that
// surrogate, so text that came from Windows converts back unchanged.
std::u16string toUtf16(std::string_view text);

// As toUtf16, but a text holding a NUL character cannot be handed to Windows
// as a NUL-terminated string: the result is then empty.
std::optional<std::u16string> toUtf16NulFree(std::string_view text);

// Decodes the UTF-8 sequence at the start of `s` (not empty); returns its
// length, or 0 when the first byte does not begin a valid sequence.
// Overlong forms and values above U+10FFFF are invalid; the three-byte form
// of a surrogate is accepted and yields that surrogate.
std::size_t decodeUtf8(std::string_view s, char32_t& out);

// The code point that starts at `i`, a surrogate pair taken whole and a lone
// surrogate as itself; `i` moves past it. `i` must be inside the text.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i);

// UTF-16 to UTF-8. A lone surrogate is written in its three-byte form, the
// inverse of toUtf16.
std::string toUtf8(std::u16string_view text);

}  // namespace tavrin
