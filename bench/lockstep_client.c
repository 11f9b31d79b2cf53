/* Instant moves one at a time from a client that costs next to nothing itself: writes a
   "mouse.move" request, waits for its answer's line feed, writes the next. Prints moves per
   second, so that the helper's own rate is seen apart from a scripting client's.
     lockstep_client MOVES HELPER [ARGS...] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int readLine(int fd) {
  char buffer[512];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return -1;
    /* One answer per request: the line feed ends the read that carries it. */
    if (buffer[n - 1] == '\n') return 0;
  }
}

static int move(int in, int out, int i) {
  char request[160];
  int size = snprintf(request, sizeof request,
                      "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"mouse.move\",\"params\":{\"x\":%d,\"y\":%d,"
                      "\"smooth\":false}}\n",
                      i, 100 + (i * 37) % 1700, 100 + (i * 53) % 900);
  if (write(in, request, (size_t)size) != size) return -1;
  return readLine(out);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s MOVES HELPER [ARGS...]\n", argv[0]);
    return 2;
  }
  int moves = atoi(argv[1]);
  int toHelper[2], fromHelper[2];
  if (pipe(toHelper) || pipe(fromHelper)) return 1;
  pid_t child = fork();
  if (child == 0) {
    dup2(toHelper[0], 0);
    dup2(fromHelper[1], 1);
    close(toHelper[1]);
    close(fromHelper[0]);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  close(toHelper[0]);
  close(fromHelper[1]);
  /* Warm up: the X connection opens on the first move. */
  if (move(toHelper[1], fromHelper[0], 0)) return 1;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (int i = 1; i <= moves; ++i)
    if (move(toHelper[1], fromHelper[0], i)) return 1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double seconds = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%.0f\n", moves / seconds);
  close(toHelper[1]);
  waitpid(child, NULL, 0);
  return 0;
}
