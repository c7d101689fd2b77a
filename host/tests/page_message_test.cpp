/*
 * Checks read_page_message: the text must be one JSON object with string t and c and nothing after
 * it, or the result is empty. Arguments come from a, and a string b is decoded into raw bytes.
 */
#include "host/page_message.h"

#include <gtest/gtest.h>

namespace pelmoran::host {
namespace {

using nlohmann::json;

TEST(PageMessage, RefusesWhatIsNotACallRecord) {
  // Covered refusals: non-JSON, a non-object, a missing or non-string t or c, a non-string b, and
  // trailing text.
  for (const char* text : {"", "not json", "[]", "\"t\"", R"({"c":"x"})", R"({"t":"k"})", R"({"t":1,"c":"x"})",
                           R"({"t":"k","c":null})", R"({"t":"k","c":"x","b":5})", R"({"t":"k","c":"x"} trailing)"}) {
    EXPECT_FALSE(read_page_message(text)) << text;
  }
}

TEST(PageMessage, CarriesArgumentsOrBytes) {
  auto plain = read_page_message(R"({"t":"k1","c":"get_settings"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->token, "k1");
  EXPECT_EQ(plain->command, "get_settings");
  // Without a, the payload is an empty JSON object rather than null.
  EXPECT_EQ(std::get<json>(plain->payload), json::object());

  auto args = read_page_message(R"({"t":"k","c":"save","a":{"x":[1,2]}})");
  ASSERT_TRUE(args);
  EXPECT_EQ(std::get<json>(args->payload), json::parse(R"({"x":[1,2]})"));

  // Bytes win over arguments and may hold any byte, NUL included.
  auto bytes = read_page_message(R"({"t":"k","c":"upload","a":{"x":1},"b":"AP9h"})");
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(std::holds_alternative<shell::RawBytes>(bytes->payload));
  // The decoded bytes begin with a NUL, so the expected string is built with an explicit length of
  // three.
  EXPECT_EQ(std::get<shell::RawBytes>(bytes->payload).bytes, std::string("\x00\xff"
                                                                         "a",
                                                                         3));
}

}  // namespace
}  // namespace pelmoran::host
