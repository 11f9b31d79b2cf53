#pragma once
// The --verbose trace: one line per request on a descriptor of its own (standard error), never on
// the answers' stream. It says which method ran, how long it took and how it ended; parameters and
// results are never written, since they may hold the user's text.
#include <string>

#include "base/Json.h"
#include "rpc/Dispatcher.h"
#include "rpc/Params.h"

namespace mirvane {

class RequestLog final : public Dispatcher {
 public:
  // Runs every request through `inner` and writes its line to `fd`.
  RequestLog(Dispatcher& inner, int fd) : inner_(inner), fd_(fd) {}

  Json dispatch(const std::string& method, const Params& params) override;
  bool answersNotifications() const override { return inner_.answersNotifications(); }

  // The line written for one request (without its line feed).
  static std::string line(const std::string& method, double milliseconds, const std::string& outcome);

 private:
  void write(const std::string& method, double milliseconds, const std::string& outcome) const;

  Dispatcher& inner_;
  int fd_;
};

}  // namespace mirvane
