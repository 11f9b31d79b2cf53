// The real binary reads its requests from a pipe, a socket or a file that the test still holds,
// and takes no byte after the line it is serving: what follows is the parent's to give away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "support/Descriptors.h"

extern char** environ;

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

using testing_support::queued;
using testing_support::writeAll;

// The helper without a display, its standard input the descriptor given, its answers on a pipe.
class Helper {
 public:
  explicit Helper(int input) {
    signal(SIGPIPE, SIG_IGN);
    int answers[2];
    EXPECT_EQ(pipe2(answers, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 1);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("DISPLAY=", 0) != 0 && std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
        env.push_back(*e);
    env.push_back(nullptr);
    std::string path = MIRVANE_HELPER_PATH, serve = "serve";
    char* argv[] = {path.data(), serve.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(answers[1]);
    answers_ = answers[0];
  }
  ~Helper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(answers_);
  }
  int answers() const { return answers_; }
  // Everything the helper writes until it ends; its exit status, or -1 when it did not end in time.
  int readToExit(std::string& out, std::chrono::seconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{answers_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(answers_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int answers_ = -1;
};

// A line that is not UTF-8 ends the loop: the helper answers the first line, takes the second and
// ends, and the third is still there for whoever reads the input next.
TEST(RequestInputTest, BytesAfterTheLastLineServedStayInTheInput) {
  const std::string rest = "{\"method\":\"hello\",\"id\":3}\n";
  const std::string text = "{\"method\":\"hello\",\"id\":1}\n\xff\n" + rest;
  for (const char* kind : {"pipe", "socket", "file"}) {
    SCOPED_TRACE(kind);
    int ends[2] = {-1, -1};
    // Close-on-exec, so that the helper holds nothing but its standard input.
    if (std::string_view(kind) == "pipe") ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    if (std::string_view(kind) == "socket") ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    if (std::string_view(kind) == "file") {
      char path[] = "/tmp/mirvane-input-XXXXXX";
      ends[0] = mkostemp(path, O_CLOEXEC);
      ASSERT_GE(ends[0], 0);
      unlink(path);
      writeAll(ends[0], text);
      ASSERT_EQ(lseek(ends[0], 0, SEEK_SET), 0);
    } else {
      writeAll(ends[1], text);
    }
    std::string out;
    {
      Helper helper(ends[0]);
      EXPECT_EQ(helper.readToExit(out), 0);
    }
    EXPECT_EQ(Json::parse(out)["id"], 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    size_t unread = std::string_view(kind) == "file" ? text.size() - static_cast<size_t>(lseek(ends[0], 0, SEEK_CUR))
                                                     : queued(ends[0]);
    EXPECT_EQ(unread, rest.size());
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }
}

// Two requests written at once; the first one's answer is longer than the answer pipe holds, so
// the helper is caught writing it. The second request must still be in the pipe then.
TEST(RequestInputTest, SecondRequestIsUnreadWhileTheFirstIsAnswered) {
  int requests[2];
  ASSERT_EQ(pipe2(requests, O_CLOEXEC), 0);  // the helper must not hold the write end itself
  const std::string longId(300 * 1024, 'i');
  const std::string second = "{\"method\":\"hello\",\"id\":2}\n";
  Helper helper(requests[0]);
  std::thread writer([&] { writeAll(requests[1], "{\"method\":\"hello\",\"id\":\"" + longId + "\"}\n" + second); });
  writer.join();
  int capacity = fcntl(helper.answers(), F_GETPIPE_SZ);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (queued(helper.answers()) < static_cast<size_t>(capacity) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(queued(helper.answers()), static_cast<size_t>(capacity)) << "the helper never filled its answer pipe";
  EXPECT_EQ(queued(requests[0]), second.size());

  close(requests[1]);
  std::string out;
  EXPECT_EQ(helper.readToExit(out), 0);
  size_t feed = out.find('\n');
  ASSERT_NE(feed, std::string::npos);
  EXPECT_EQ(Json::parse(out.substr(0, feed))["id"], longId);
  EXPECT_EQ(Json::parse(out.substr(feed + 1))["id"], 2);
  close(requests[0]);
}

}  // namespace
}  // namespace mirvane::e2e
