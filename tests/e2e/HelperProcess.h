#pragma once
// The real helper binary, started as its parent would start it, talked to over pipes.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"

namespace mirvane::e2e {

class HelperProcess {
 public:
  // Starts `MirvaneMacHelper` (or the copy of it at `program`) with `args`; `env` entries are set
  // (or, with an empty value, removed).
  explicit HelperProcess(std::vector<std::string> args = {"serve"},
                         std::map<std::string, std::string> env = {}, std::string program = MIRVANE_HELPER_PATH);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  void writeRaw(const std::string& bytes);
  void closeInput();
  // Closes our end of the helper's standard output, as a parent that stopped listening would.
  void closeOutputForTest();
  // The next response line, or nothing when none arrives within `timeout` (or output ended).
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends one request and reads its answer as JSON (fails the test on silence).
  Json send(const Json& request, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  Json call(const std::string& method, const Json& params = Json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the process to end; its exit status, or -1 when it did not exit by itself in time.
  int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string readAllStderr();
  pid_t pid() const { return pid_; }
  // The helper's resident memory now, in kilobytes (from /proc).
  long residentKb() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_;
  int nextId_ = 1;
  std::optional<int> status_;
};

}  // namespace mirvane::e2e
