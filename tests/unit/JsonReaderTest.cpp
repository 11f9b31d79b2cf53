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

}  // namespace
}  // namespace mirvane
