#pragma once
// Requests this process can no longer answer, answered by a helper process started afterwards.
// The accessibility library joins one accessibility bus per process and cannot join another: once
// the bus it joined has restarted, every request that needs it fails here with an error marked
// answerable by a fresh process (HelperError::answeredByFreshProcess). Such a request is sent,
// as it came, to a helper started now (the same program, "serve", over a pipe), which joins the
// new bus and sees the applications started since. Everything else, and everything this process
// holds (a recording, the browser it started, the clipboard it serves), stays here.
//
// The fresh helper is started on first need and kept for the requests after; it is started again
// when it has ended, or when it fails the same way (its own bus restarted in turn).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "rpc/Dispatcher.h"
#include "rpc/HelperError.h"
#include "rpc/Params.h"

namespace mirvane {

class FreshProcessFallback final : public Dispatcher {
 public:
  // `argv` starts the fresh helper; it reads requests on its standard input and answers on its
  // standard output, one line each.
  FreshProcessFallback(Dispatcher& inner, std::vector<std::string> argv);
  ~FreshProcessFallback() override;
  FreshProcessFallback(const FreshProcessFallback&) = delete;
  FreshProcessFallback& operator=(const FreshProcessFallback&) = delete;

  Json dispatch(const std::string& method, const Params& params) override;
  bool answersNotifications() const override { return inner_.answersNotifications(); }

  // The error an answer's "error" object stands for, as this process would have raised it.
  static HelperError errorOf(const std::string& method, const Json& error);

 private:
  // The fresh helper's answer to the request, or nothing when it ended before answering.
  std::optional<Json> ask(const std::string& method, const Params& params);
  bool start();
  void stop();

  Dispatcher& inner_;
  std::vector<std::string> argv_;
  pid_t child_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  std::string pending_;  // bytes read past the last answer
  int64_t nextId_ = 1;
};

}  // namespace mirvane
