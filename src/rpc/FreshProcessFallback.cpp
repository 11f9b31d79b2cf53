#include "rpc/FreshProcessFallback.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "rpc/HelperError.h"
#include "rpc/RpcServer.h"

extern char** environ;

namespace mirvane {
namespace {

constexpr char kFreshHelperEnded[] =
    "The helper process started to reach the restarted accessibility bus ended before it answered. Retry.";
// How long a fresh helper told to end (its input closed) is given before it is killed.
constexpr auto kEndingGrace = std::chrono::seconds(2);
constexpr auto kEndingPoll = std::chrono::milliseconds(20);

}  // namespace

FreshProcessFallback::FreshProcessFallback(Dispatcher& inner, std::vector<std::string> argv)
    : inner_(inner), argv_(std::move(argv)) {}

FreshProcessFallback::~FreshProcessFallback() { stop(); }

Json FreshProcessFallback::dispatch(const std::string& method, const Params& params) {
  try {
    return inner_.dispatch(method, params);
  } catch (const HelperError& here) {
    if (!here.answeredByFreshProcess()) throw;
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::optional<Json> answer = ask(method, params);
      if (!answer) {
        stop();
        if (attempt == 0) continue;  // it ended: one more, started now
        throw HelperError::failed(kFreshHelperEnded);
      }
      if (answer->contains("result")) return std::move((*answer)["result"]);
      HelperError there = errorOf(method, answer->value("error", Json::object()));
      // Failing as this process did, it joined a bus that has gone in turn: one more, started now.
      if (attempt == 0 && there.code() == here.code() && there.errorDescription() == here.errorDescription()) {
        stop();
        continue;
      }
      throw there;
    }
    throw here;
  }
}

HelperError FreshProcessFallback::errorOf(const std::string& method, const Json& error) {
  const int code = error.value("code", 0);
  const std::string message = error.value("message", std::string());
  const Json data = error.value("data", Json::object());
  switch (code) {
    case -32601: return HelperError::methodNotFound(method);
    case -32602: return HelperError::invalidParams(message);
    case 1001: {
      const std::string permission = data.value("permission", std::string());
      if (permission == permission::kUnknownId) return HelperError::permissionDenied(message);
      return HelperError::needsPermission(permission, message, data.value("howToFix", std::string()));
    }
    case 1002: return HelperError::notFound(message);
    case 1003: return HelperError::failed(message);
    default: return HelperError::cannotRun(message);
  }
}

std::optional<Json> FreshProcessFallback::ask(const std::string& method, const Params& params) {
  if (child_ < 0 && !start()) return std::nullopt;
  const int64_t id = nextId_++;
  std::string line = Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params.object()}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  line.push_back('\n');
  if (!RpcServer::writeFully(toChild_, line)) return std::nullopt;
  for (;;) {
    const size_t feed = pending_.find('\n');
    if (feed != std::string::npos) {
      Json answer = Json::parse(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(feed), nullptr, false);
      pending_.erase(0, feed + 1);
      // Only the answer to this request counts (the fresh helper answers nothing else).
      if (answer.is_object() && answer.value("id", Json()) == Json(id)) return answer;
      continue;
    }
    char buffer[1 << 16];
    const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool FreshProcessFallback::start() {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Nothing else of this process (its display connection, the browser's channel) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<char*> argv;
  for (auto& arg : argv_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int status = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (status != 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  child_ = pid;
  toChild_ = in[1];
  fromChild_ = out[0];
  pending_.clear();
  return true;
}

void FreshProcessFallback::stop() {
  if (child_ < 0) return;
  // Its input ends, so it ends as a helper does at the end of its requests.
  close(toChild_);
  close(fromChild_);
  toChild_ = fromChild_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + kEndingGrace;
  while (waitpid(child_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(kEndingPoll);
  }
  child_ = -1;
}

}  // namespace mirvane
