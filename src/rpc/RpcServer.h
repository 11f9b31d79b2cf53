#pragma once
// The stdio JSON-RPC loop: one request line in, at most one response line out.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "rpc/Dispatcher.h"
#include "rpc/LineReader.h"

namespace mirvane {

class RpcServer {
 public:
  explicit RpcServer(Dispatcher& dispatcher);

  // Work for the time while the loop waits for a request.
  void setIdleTask(IdleTask task) { idleTask_ = std::move(task); }

  // Serves `inFd` until end of input (or a line that is not UTF-8), taking no byte of the next
  // request before the current one is answered. Throws std::runtime_error when reading fails;
  // returns quietly when the reader of `outFd` has gone away.
  void runStdio(int inFd = 0, int outFd = 1);

  // The text of the response to one request line, or nothing when none is written.
  std::optional<std::string> handleLine(std::string_view line);

  // `id` is the request id's JSON text, written back as it came; nothing for an envelope without one.
  using IdText = std::optional<std::string_view>;
  static std::string encodeResult(IdText id, const Json& result);
  static std::string encodeError(IdText id, int code, std::string_view message, const Json* data);
  // Every string and key in Normalization Form C. Throws std::domain_error on a number JSON
  // cannot express.
  static Json normalize(const Json& value);
  // Writes all of `bytes` to `fd`; false once its reader has gone away.
  static bool writeFully(int fd, std::string_view bytes);
  // Whether a line's arrays and objects nest shallowly enough to be parsed and walked safely.
  static bool nestingWithinLimit(std::string_view line);

 private:
  // handleLine's work; when the caller hands over the line it read (`owned`), a long one's
  // longest string becomes its value in place, and what is left of it is freed once parsed.
  std::optional<std::string> respond(std::string_view line, std::string* owned);

  Dispatcher& dispatcher_;
  IdleTask idleTask_;
};

}  // namespace mirvane
