#include "rpc/RequestLog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

constexpr char kPrefix[] = "mirvane: ";
// A line stays one line on a terminal: longer methods and messages are cut.
constexpr size_t kMaxFieldBytes = 200;

// `text` on one line and within the field's length.
std::string oneLine(const std::string& text) {
  std::string out = text.substr(0, kMaxFieldBytes);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string errorOutcome(int code, const std::string& message) {
  return "error " + std::to_string(code) + " " + message;
}

}  // namespace

Json RequestLog::dispatch(const std::string& method, const Params& params) {
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [started] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  try {
    Json result = inner_.dispatch(method, params);
    write(method, elapsed(), "ok");
    return result;
  } catch (const HelperError& e) {
    write(method, elapsed(), errorOutcome(e.code(), e.errorDescription()));
    throw;
  } catch (const std::exception& e) {
    write(method, elapsed(), errorOutcome(-32000, e.what()));
    throw;
  } catch (...) {
    write(method, elapsed(), errorOutcome(-32000, "Unknown failure"));
    throw;
  }
}

std::string RequestLog::line(const std::string& method, double milliseconds, const std::string& outcome) {
  char duration[32];
  std::snprintf(duration, sizeof duration, " %.1f ms ", milliseconds);
  return kPrefix + oneLine(method) + duration + oneLine(outcome);
}

void RequestLog::write(const std::string& method, double milliseconds, const std::string& outcome) const {
  // One write per line, so that lines from the helper and its children never interleave inside one.
  std::string text = line(method, milliseconds, outcome) + "\n";
  // A trace line that cannot be written is dropped: the request it describes is answered all the same.
  [[maybe_unused]] ssize_t written = ::write(fd_, text.data(), text.size());
}

}  // namespace mirvane
