/*
 * Checks that equalIgnoringCase compares UTF-8 texts by simple Unicode case folding, where one
 * code point folds to one: a single loop runs a table of pairs, each in both orders.
 */
#include "base/case_fold.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(CaseFold, SimpleUnicodeCaseFolding) {
  struct Case {
    const char* name;
    // Equal texts may differ in byte length: the Kelvin sign takes three bytes, k one, so unequal
    // sizes prove nothing.
    std::string a, b;
    bool equal;
  };
  // The two surrogate rows hold U+D800 and U+D801, which would wrongly match if both were first
  // replaced by U+FFFD. "Stra\xC3\x9F" is cut before "e" because the hex escape would otherwise
  // take in the e.
  const Case cases[] = {
      {"ascii path", "C:\\Program Files\\Tavrin", "c:\\PROGRAM FILES\\tavrin", true},
      {"same text", "Tavrin-Setup.exe", "Tavrin-Setup.exe", true},
      {"different letter", "Tavrin", "Tavrim", false},
      {"prefix only", "C:\\Tavrin", "C:\\Tavrin\\", false},
      {"empty", "", "", true},
      {"cyrillic", "Программы", "ПРОГРАММЫ", true},
      {"greek final sigma", "ΟΔΟΣ", "οδος", true},
      {"kelvin sign folds to k", "\xE2\x84\xAA", "k", true},
      {"long s folds to s", "\xC5\xBF", "S", true},
      {"capital sharp s folds to sharp s", "\xE1\xBA\x9E", "\xC3\x9F", true},
      {"sharp s is not ss: that is full folding", "Stra\xC3\x9F" "e", "STRASSE", false},
      {"dotted capital I has no simple folding", "\xC4\xB0", "i", false},
      {"dotless i is not i: that is Turkic folding", "\xC4\xB1", "I", false},
      {"cherokee small letters fold to capitals", "\xEA\xAD\xB0", "\xE1\x8E\xA0", true},
      {"fullwidth", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},
      {"deseret, beyond the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},
      {"chinese has no case", "安装", "安装", true},
      {"lone surrogates compare as themselves", "\xED\xA0\x80", "\xED\xA0\x81", false},
      {"lone surrogate against itself", "a\xED\xA0\x80", "A\xED\xA0\x80", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(equalIgnoringCase(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

}  // namespace
}  // namespace tavrin
