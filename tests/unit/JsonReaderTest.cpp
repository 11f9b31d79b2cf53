#include "base/JsonReader.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

// The fast reader must give exactly what the ordinary parser gives: values, key order, number
// kinds, and the discarded value for text that is not JSON.
TEST(JsonReader, AgreesWithTheOrdinaryParser) {
  const char* texts[] = {
      R"({"b":1,"a":[true,false,null],"c":{"z":"é\u00e9\ud83d\ude00","y":-7,"x":2.5}})",
      R"({"k":1,"k":2,"j":0})",                      // a repeated key
      R"([0, -0, 18446744073709551615, -9223372036854775808, 1e3, 1.0])",
      R"("just a string with \"quotes\" and \\ and \n")",
      R"([])",
      R"({"deep":[[[[[[[[[[{"x":[1]}]]]]]]]]]]})",
      "123456789012345678901234567890",              // beyond 64 bits: the ordinary parser decides
      "{\"a\":",                                    // cut off
      "not json",
      "",
      "\"\xff\"",                                   // invalid UTF-8 in a string
  };
  for (const char* text : texts) {
    Json expected = Json::parse(text, nullptr, false);
    Json got = readJson(text);
    EXPECT_EQ(got.is_discarded(), expected.is_discarded()) << text;
    if (expected.is_discarded()) continue;
    EXPECT_EQ(got.dump(), expected.dump()) << text;
    EXPECT_EQ(got, expected) << text;
  }
  // Number kinds are kept apart as the ordinary parser keeps them.
  Json numbers = readJson("[5,-5,5.0]");
  EXPECT_TRUE(numbers[0].is_number_unsigned());
  EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
  EXPECT_TRUE(numbers[2].is_number_float());
}

// Browsers escape a JavaScript string's unpaired surrogate as \uD8xx or \uDCxx; such a text still
// reads, with U+FFFD in place of each unpaired one, while pairs and escaped backslashes stay.
TEST(JsonReader, UnpairedSurrogateEscapesReadAsReplacementCharacters) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {R"(["a\ud800b"])", "a\xEF\xBF\xBD" "b"},                       // lone high
      {R"(["\udc00"])", "\xEF\xBF\xBD"},                            // lone low
      {R"(["\ud800\ud800\udc00"])", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // lone high, then a pair
      {R"(["\udc00\ud800"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // reversed pair
      {R"(["x\\ud800"])", "x\\ud800"},                              // an escaped backslash, then letters
      {R"(["end\ud83d"])", "end\xEF\xBF\xBD"},                      // high surrogate at the very end
  };
  for (const auto& c : cases) {
    Json got = readJson(c.text);
    ASSERT_FALSE(got.is_discarded()) << c.text;
    EXPECT_EQ(got[0], c.value) << c.text;
  }
  // The page's own JSON inside a browser message: both levels read.
  Json outer = readJson(R"({"result":{"value":"{\"text\":\"a\\ud800\"}"}})");
  ASSERT_FALSE(outer.is_discarded());
  Json inner = readJson(outer["result"]["value"].get<std::string>());
  EXPECT_EQ(inner["text"], "a\xEF\xBF\xBD");
  EXPECT_TRUE(readJson(R"(["\ud800)").is_discarded()) << "still not JSON when cut off";
}

}  // namespace
}  // namespace mirvane
