#pragma once
// Writing to and looking into descriptors, for tests of what the helper reads from its input.
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace mirvane::testing_support {

// Writes every byte, however many calls it takes.
inline void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// How many bytes are still unread in a pipe or socket.
inline size_t queued(int fd) {
  int n = -1;
  EXPECT_EQ(ioctl(fd, FIONREAD, &n), 0);
  return static_cast<size_t>(n);
}

}  // namespace mirvane::testing_support
