#include "base/JsonInPlace.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane {
namespace {

// Every text reads as the ordinary parser reads it; the long string is taken only where it may be.
TEST(JsonInPlaceTest, ReadsAsTheParserDoesAndTakesOnlyANestedLongValue) {
  const std::string bulk(64, 'x');
  struct Case {
    const char* name;
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"plain", R"({"id":1,"params":{"text":")" + bulk + R"("}})", true},
      {"escapes", R"({"params":{"text":"a\"b\\c\/d\b\f\n\r\t\u00e9\u4E2D\ud83d\ude00\u0000)" + bulk + R"("}})", true},
      {"raw UTF-8 and spaces", "{ \"params\" : [ \"é中😀" + bulk + "\" , 2 ] }", true},
      {"beside other values", R"({"id":"i","params":{"a":[1,2.5,null,true],"text":")" + bulk + R"(","b":"short"}})", true},
      {"the id stays", R"({"id":")" + bulk + R"(","params":{}})", false},
      {"a key is never taken", R"({"params":{")" + bulk + R"(":1}})", false},
      {"too short", R"({"params":{"text":"short"}})", false},
      {"lone high surrogate", R"({"params":{"text":"\ud800)" + bulk + R"("}})", false},
      {"lone low surrogate", R"({"params":{"text":"\udc00)" + bulk + R"("}})", false},
      {"unknown escape", R"({"params":{"text":"\x)" + bulk + R"("}})", false},
      {"short unicode escape", R"({"params":{"text":")" + bulk + R"(\u12"}})", false},
      {"raw control character", "{\"params\":{\"text\":\"\t" + bulk + "\"}}", false},
      {"not UTF-8", "{\"params\":{\"text\":\"\xC3\x28" + bulk + "\"}}", false},
      {"broken elsewhere", R"({"params":{"text":")" + bulk + R"("},})", false},
      {"a number beyond a double", R"({"params":{"text":")" + bulk + R"(","n":1e400}})", false},
      {"unclosed", R"({"params":{"text":")" + bulk, false},
      {"repeated member: the last wins", R"({"params":{"text":")" + bulk + R"(","text":"last"}})", false},
      {"the placeholder's own value elsewhere",
       R"({"params":{"text":")" + bulk + R"(","other":"\u0000mirvane long string\u0000"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json expected = Json::parse(c.text, nullptr, false);
    std::string text = c.text;
    const Json read = readJsonTakingLongString(text, 32);
    ASSERT_EQ(read.is_discarded(), expected.is_discarded());
    if (!expected.is_discarded()) EXPECT_EQ(read, expected);
    EXPECT_EQ(text != c.text, c.taken) << "what is left: " << text.substr(0, 120);
    if (c.taken) EXPECT_LT(text.size(), 100u) << "the line keeps the rest of the request only";
  }
}

}  // namespace
}  // namespace mirvane
