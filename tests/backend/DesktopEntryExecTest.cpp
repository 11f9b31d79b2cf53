// Desktop entries' Exec= values become argument vectors without a shell: quoting and escapes
// undone as the desktop entry format says, field codes removed (the helper hands no files).
#include <gtest/gtest.h>

#include "platform/linux/apps/DesktopEntries.h"

namespace mirvane::linux_backend {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntryExec, SplitsQuotesAndDropsFieldCodes) {
  const struct {
    std::string exec;
    Args args;
  } cases[] = {
      {"/usr/bin/chromium %U", {"/usr/bin/chromium"}},
      {"gedit %F --new-window", {"gedit", "--new-window"}},
      {"app  \t --flag", {"app", "--flag"}},
      {"app --name=%c --icon %i --file=%f", {"app", "--name=", "--icon", "--file="}},
      {"printf 100%%", {"printf", "100%"}},
      {"\"/opt/My App/run\" --x", {"/opt/My App/run", "--x"}},
      {"sh -c \"echo \\\"hi\\\" \\$HOME \\`id\\` \\\\\"", {"sh", "-c", "echo \"hi\" $HOME `id` \\"}},
      {"app \"\" last", {"app", "last"}},  // an empty quoted argument is dropped, like a field code
      {"app a\"b c\"d", {"app", "ab cd"}},  // quotes inside a word join its parts
      {"app ;rm -rf / $(x) `y` >z", {"app", ";rm", "-rf", "/", "$(x)", "`y`", ">z"}},  // no shell reads these
  };
  for (const auto& c : cases) {
    auto args = execArguments(c.exec);
    ASSERT_TRUE(args.has_value()) << c.exec;
    EXPECT_EQ(*args, c.args) << c.exec;
  }
}

TEST(DesktopEntryExec, MalformedOrEmptyValuesGiveNothing) {
  for (const std::string exec : {"", "   ", "%U", "%f %u", "\"/usr/bin/app", "app \"unterminated arg"})
    EXPECT_FALSE(execArguments(exec).has_value()) << exec;
}

}  // namespace
}  // namespace mirvane::linux_backend
