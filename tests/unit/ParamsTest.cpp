#include "rpc/Params.h"

#include <gtest/gtest.h>

#include <limits>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct IntCase {
  const char* json;
  std::optional<int64_t> expected;
};

TEST(ParamsTest, IntegerAccessorsReadNumbersAndBooleansOnly) {
  const IntCase cases[] = {
      {R"({"x": 3})", 3},
      {R"({"x": 3.0})", 3},
      {R"({"x": 10.75})", 10},
      {R"({"x": -10.75})", -10},
      {R"({"x": 2.9})", 2},
      {R"({"x": -2.9})", -2},
      {R"({"x": true})", 1},
      {R"({"x": false})", 0},
      {R"({"x": "5"})", std::nullopt},
      {R"({"x": null})", std::nullopt},
      {R"({"x": [1]})", std::nullopt},
      {R"({})", std::nullopt},
      // Outside the signed 64-bit range the readers saturate instead of wrapping.
      {R"({"x": 9223372036854775807})", kMax},
      {R"({"x": 18446744073709551615})", kMax},
      {R"({"x": 1e300})", kMax},
      {R"({"x": -1e300})", kMin},
      {R"({"x": -9223372036854775808})", kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Params params(Json::parse(c.json));
    EXPECT_EQ(params.integer("x"), c.expected);
    EXPECT_EQ(params.int64("x"), c.expected);
  }
}

TEST(ParamsTest, BooleanAccessorReadsBooleansAndNumbers) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {R"({"replace": true})", true},   {R"({"replace": false})", false}, {R"({"replace": 1})", true},
      {R"({"replace": 0})", false},     {R"({"replace": -3})", true},     {R"({"replace": 0.5})", true},
      {R"({"replace": "yes"})", std::nullopt}, {R"({"replace": "true"})", std::nullopt},
      {R"({"replace": null})", std::nullopt},  {R"({})", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(Params(Json::parse(json)).boolean("replace"), expected);
  }
}

TEST(ParamsTest, StringAccessorsTakeStringsOnly) {
  Params params(Json::parse(R"({"text": "", "n": 5, "z": null, "o": {}})"));
  EXPECT_EQ(params.string("text"), "");
  EXPECT_EQ(params.optionalString("text"), "");
  for (const char* name : {"n", "z", "o", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(params.optionalString(name), std::nullopt);
    for (bool take : {false, true}) {
      try {
        take ? params.takeString(name) : params.string(name);
        FAIL() << "no error";
      } catch (const HelperError& e) {
        EXPECT_EQ(e.code(), -32602);
        EXPECT_EQ(e.errorDescription(), std::string("Missing string param '") + name + "'");
        EXPECT_FALSE(e.data());
      }
    }
  }
}

TEST(ParamsTest, TakingAStringHandsItsBytesOverWithoutACopy) {
  const Params params(Json{{"text", std::string(1000, 'x')}, {"other", "kept"}});
  const char* bytes = params.find("text")->get_ref<const std::string&>().data();
  const std::string taken = params.takeString("text");
  EXPECT_EQ(taken, std::string(1000, 'x'));
  EXPECT_EQ(taken.data(), bytes);  // the request's own memory, not a copy of it
  EXPECT_EQ(params.string("text"), "");
  EXPECT_EQ(params.string("other"), "kept");
}

TEST(ParamsTest, AnythingButAnObjectIsEmpty) {
  for (const char* json : {"null", "[1,2]", "\"s\"", "3"}) {
    SCOPED_TRACE(json);
    Params params(Json::parse(json));
    EXPECT_TRUE(params.object().is_object());
    EXPECT_TRUE(params.object().empty());
  }
}

}  // namespace
}  // namespace mirvane
