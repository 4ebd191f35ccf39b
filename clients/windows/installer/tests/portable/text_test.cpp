/*
 * Pins down the conversions between UTF-8 and UTF-16 on sound, damaged and surrogate input.
 * toUtf16 puts U+FFFD for what it cannot decode but lets a lone surrogate through, and toUtf8
 * writes such a surrogate back as three bytes, so ill-formed UTF-16 survives the round trip.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Text, Utf8ToUtf16) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  };
  // Replacement goes byte by byte, not by sequence: the cut E5 AE gives two U+FFFD, and the x
  // behind it is still read as itself.
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"empty", "", u""},
      {"chinese", "安装", u"安装"},
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone high surrogate passes through", "\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},
      {"lone low surrogate passes through", "a\xED\xBF\xBF", u"a" + std::u16string(1, char16_t(0xDFFF))},
      {"invalid byte", "a\xFFz", u"a\uFFFDz"},
      {"each byte of a truncated sequence", "\xE5\xAE", u"\uFFFD\uFFFD"},
      {"truncated then ascii", "\xE5\xAE" "x", u"\uFFFD\uFFFDx"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"stray continuation", "\x80", u"\uFFFD"},
      {"ansi bytes", "caf\xE9", u"caf\uFFFD"},
      {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf16(c.in), c.out) << c.name;
}

TEST(Text, NulFreeConversionRefusesNul) {
  // Where toUtf16 keeps a NUL, this variant gives no value at all.
  EXPECT_FALSE(toUtf16NulFree(std::string("a\0b", 3)).has_value());
  EXPECT_EQ(toUtf16NulFree("ab"), u"ab");
}

TEST(Text, Utf16ToUtf8RoundTripsIncludingLoneSurrogates) {
  const std::u16string samples[] = {
      u"plain", u"Tavrin 安装程序 · ✓", u"\U0001F600x", std::u16string(1, char16_t(0xD83D)),
      std::u16string{char16_t(0xDC00), u'a', char16_t(0xD800)}, u""};
  for (const std::u16string& s : samples) EXPECT_EQ(toUtf16(toUtf8(s)), s);
  EXPECT_EQ(toUtf8(u"安"), "安");
  EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xED\xA0\x80");
}

}  // namespace
}  // namespace tavrin
