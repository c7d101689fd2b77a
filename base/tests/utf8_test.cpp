/*
 * Checks that utf8_lossy leaves valid UTF-8 alone and puts one U+FFFD per maximal invalid part: a
 * truncated sequence costs one, a surrogate or overlong form one per byte.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace pelmoran {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xD0\xB8\xF0\x9F\x8E\xAE", "\xD0\xB8\xF0\x9F\x8E\xAE"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xF0\x9F\x8E", "\xEF\xBF\xBD"},                          // truncated 4-byte sequence: one
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace pelmoran
