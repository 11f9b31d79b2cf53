/* The I/O floor of the protocol: one byte per read call, a fixed answer and its line feed as
   two writes per line. What the helper is measured against in rpc_throughput. */
#include <string.h>
#include <unistd.h>

int main(void) {
  static const char answer[] =
      "{\"jsonrpc\":\"2.0\",\"result\":{\"protocolVersion\":1,\"name\":\"MirvaneMacHelper\",\"platform\":\"macos\"},\"id\":1}";
  char byte;
  for (;;) {
    ssize_t n = read(0, &byte, 1);
    if (n <= 0) return 0;
    if (byte != '\n') continue;
    if (write(1, answer, sizeof answer - 1) < 0 || write(1, "\n", 1) < 0) return 1;
  }
}
