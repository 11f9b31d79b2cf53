#include "base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::text {
namespace {

TEST(TextTest, NfcComposesAccentsAndHangul) {
  EXPECT_EQ(nfc("e\u0301"), "\u00e9");
  EXPECT_EQ(nfc("\u1112\u1161\u11ab"), "\ud55c");  // 한 from its jamo
  EXPECT_EQ(nfc("plain"), "plain");
  EXPECT_EQ(nfc("\xff"), "\xff");  // not UTF-8: left alone
  EXPECT_TRUE(isNfc("\u00e9"));
  EXPECT_FALSE(isNfc("e\u0301"));
}

TEST(TextTest, GraphemeClusters) {
  EXPECT_EQ(graphemes("ae\u0301\u1112\u1161\u11ab"), (std::vector<std::string>{"a", "e\u0301", "\u1112\u1161\u11ab"}));
  EXPECT_EQ(graphemeCount("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1u);  // family emoji
  EXPECT_EQ(graphemeCount("a\r\nb"), 3u);
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(prefixGraphemes("e\u0301xyz", 2), "e\u0301x");
  EXPECT_EQ(prefixGraphemes("ab", 5), "ab");
  // The prefix ends where graphemes() would cut, without splitting a cluster.
  const std::string mixed = "a\r\n\U0001F468\u200D\U0001F469e\u0301\xff!";
  const auto clusters = graphemes(mixed);
  size_t length = 0;
  for (size_t count = 0; count <= clusters.size() + 1; ++count) {
    EXPECT_EQ(graphemePrefixLength(mixed, count), std::min(length, mixed.size())) << count;
    if (count < clusters.size()) length += clusters[count].size();
  }
}

TEST(TextTest, CaseInsensitiveContainment) {
  struct Case {
    const char* haystack;
    const char* needle;
    bool expected;
  };
  const Case cases[] = {
      {"Google Chrome", "chrome", true}, {"Google Chrome", "CHROME", true}, {"Straße", "STRASSE", true},
      {"Écran", "écran", true},          {"Ecran", "écran", false},         {"Café", "cafe\u0301", true},
      {"anything", "", false},           {"", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
    EXPECT_EQ(containsCaseInsensitive(c.haystack, c.needle), c.expected);
  }
  EXPECT_EQ(lower("AXButton ÄÖ"), "axbutton äö");
}

TEST(TextTest, Utf8ValidationIsStrict) {
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},        {"\xc3\xa9", true},          {"\xed\xa0\x80", false} /* surrogate */,
      {"\xc0\xaf", false} /* overlong */, {"\xf4\x90\x80\x80", false} /* > U+10FFFF */,
      {"\xff", false},      {"\xe2\x82", false} /* cut short */, {"\xf0\x9f\x98\x80", true},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(isValidUtf8(bytes), valid) << bytes;
}

TEST(TextTest, BlankAndTrimFollowUnicodeWhiteSpace) {
  EXPECT_TRUE(isBlank(" \t\r\u00a0\u2028\u3000"));
  EXPECT_TRUE(isBlank(""));
  EXPECT_FALSE(isBlank(" x "));
  EXPECT_EQ(trim("\u2003 hi \r"), "hi");
}

}  // namespace
}  // namespace mirvane::text
