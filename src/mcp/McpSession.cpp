#include "mcp/McpSession.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/Cancellation.h"
#include "base/Text.h"
#include "rpc/HelperError.h"
#include "rpc/Params.h"
#include "rpc/RpcServer.h"

namespace mirvane::mcp {
namespace {

constexpr char kToolCall[] = "tools/call";
constexpr char kCancelled[] = "notifications/cancelled";
constexpr char kProgress[] = "notifications/progress";
constexpr char kInitialize[] = "initialize";
constexpr char kParseErrorText[] = "Parse error";
constexpr char kNoBatches[] = "Invalid request: batches are not part of protocol revision ";
constexpr char kNoRevision[] = "Invalid request: batches wait for a revision that has them to be agreed on";
constexpr char kEmptyBatch[] = "Invalid request: an empty batch";
constexpr char kInitializeAlone[] = "Invalid request: initialize cannot be part of a batch";
constexpr char kReadFailed[] = "reading standard input failed: ";
constexpr char kLineTooLong[] = "Invalid request: the line is longer than the most one message may hold; it was skipped";

// How often a reader waiting for input looks whether a stop signal swapped its descriptor: the
// signal may interrupt another thread, leaving this one asleep on the old descriptor.
constexpr int kSwapCheckMillis = 200;
constexpr size_t kReadBytes = 64 * 1024;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return {};
  return {info.st_dev, info.st_ino};
}

// Hands every line of `fd` to `onLine` until end of input; reads ahead as far as input goes. A
// line longer than `maxLineBytes` is read to its end without being kept, and `onTooLong` is told
// in its place, so that memory stays near one copy of the longest line taken.
template <class OnLine, class OnTooLong>
void readLines(int fd, size_t maxLineBytes, OnLine onLine, OnTooLong onTooLong) {
  const Identity identity = identityOf(fd);
  std::string pending;
  bool skipping = false;  // the line being read is too long: its bytes are dropped
  char buffer[kReadBytes];
  for (;;) {
    pollfd input{fd, POLLIN, 0};
    const int ready = ::poll(&input, 1, kSwapCheckMillis);
    if (ready <= 0) {
      if (ready < 0 && errno != EINTR) throw std::runtime_error(kReadFailed + std::string(std::strerror(errno)));
      if (identityOf(fd) != identity) break;
      continue;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (identityOf(fd) != identity) break;
      throw std::runtime_error(kReadFailed + std::string(std::strerror(errno)));
    }
    for (std::string_view chunk(buffer, static_cast<size_t>(n)); !chunk.empty();) {
      const size_t feed = chunk.find('\n');
      const std::string_view part = chunk.substr(0, feed);
      if (!skipping && pending.size() + part.size() > maxLineBytes) {
        skipping = true;
        std::string().swap(pending);
      }
      if (!skipping) pending.append(part);
      if (feed == std::string_view::npos) break;
      if (skipping) {
        onTooLong();
      } else {
        onLine(std::string_view(pending));
      }
      skipping = false;
      pending.clear();
      chunk.remove_prefix(feed + 1);
    }
  }
  if (skipping) {
    onTooLong();
  } else if (!pending.empty()) {
    onLine(std::string_view(pending));
  }
}

// The progress token a request carries in its _meta, or null.
Json progressToken(const Json& params) {
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return nullptr;
  auto token = meta->find("progressToken");
  if (token == meta->end() || !(token->is_string() || token->is_number_integer())) return nullptr;
  return *token;
}

}  // namespace

struct McpSession::Job {
  Json batch;       // the messages of a batch, or null for one tool call
  Message message;  // the tool call
  bool cancelled = false;
  Cancellation* work = nullptr;  // while it runs
};

McpSession::McpSession(Dispatcher& server, Send send) : server_(server), send_(std::move(send)) {}

McpSession::~McpSession() = default;

void McpSession::send(const Json& message) {
  std::lock_guard<std::mutex> lock(sending_);
  send_(lineOf(message));
}

void McpSession::receive(std::string_view line) {
  if (text::isBlank(line)) return;
  Json value;
  if (text::isValidUtf8(line) && RpcServer::nestingWithinLimit(line))
    value = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || value.is_null()) return send(errorMessage(nullptr, kParseError, kParseErrorText));

  if (value.is_array()) {
    if (revision_.empty()) return send(errorMessage(nullptr, kInvalidRequest, kNoRevision));
    if (!takesBatches(revision_)) return send(errorMessage(nullptr, kInvalidRequest, kNoBatches + revision_));
    if (value.empty()) return send(errorMessage(nullptr, kInvalidRequest, kEmptyBatch));
    auto job = std::make_unique<Job>();
    job->batch = std::move(value);
    return queue(std::move(job));
  }
  Message message = sortOut(value);
  switch (message.kind) {
    case Message::Kind::invalid:
      return send(errorMessage(message.id, message.errorCode, message.errorMessage));
    case Message::Kind::response: return;
    case Message::Kind::notification:
    case Message::Kind::request:
      if (message.method != kToolCall) return answerNow(message);
      auto job = std::make_unique<Job>();
      job->message = std::move(message);
      return queue(std::move(job));
  }
}

void McpSession::answerNow(const Message& message) {
  if (message.method == kCancelled) {
    cancel(message.params);
    return;
  }
  Json answered = answer(message);
  if (message.kind == Message::Kind::request) send(answered);
  if (message.method == kInitialize && answered.contains("result"))
    revision_ = answered["result"].value("protocolVersion", "");
}

Json McpSession::answer(const Message& message) {
  try {
    return resultMessage(message.id, server_.dispatch(message.method, Params(message.params)));
  } catch (const HelperError& error) {
    std::optional<Json> data = error.data();
    return errorMessage(message.id, error.code(), error.errorDescription(), data ? &*data : nullptr);
  } catch (const WorkCancelled&) {
    throw;
  } catch (const std::exception& e) {
    return errorMessage(message.id, kServerError, e.what());
  }
}

void McpSession::queue(std::unique_ptr<Job> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  queued_.notify_one();
}

void McpSession::cancel(const Json& params) {
  auto id = params.find("requestId");
  if (id == params.end()) return;
  const Json& requestId = *id;
  std::lock_guard<std::mutex> lock(mutex_);
  auto matches = [&](Job& job) { return job.batch.is_null() && job.message.id == requestId; };
  for (auto& job : jobs_)
    if (matches(*job)) job->cancelled = true;
  if (running_ && matches(*running_)) {
    running_->cancelled = true;
    if (running_->work) running_->work->cancel();
  }
}

void McpSession::runQueued() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      if (job->cancelled) continue;
      running_ = job.get();
    }
    run(*job);
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = nullptr;
  }
}

void McpSession::run(Job& job) {
  if (!job.batch.is_null()) {
    Json answers = Json::array();
    for (const auto& value : job.batch) {
      Json answered = batchAnswer(value);
      if (!answered.is_null()) answers.push_back(std::move(answered));
    }
    if (!answers.empty()) send(answers);
    return;
  }
  Cancellation::Progress progress;
  if (Json token = progressToken(job.message.params); !token.is_null()) {
    // At most one notification per percent: a sweep of many thousand steps must not flood the client.
    progress = [this, token, lastPercent = int64_t{-1}](int64_t done, int64_t total) mutable {
      const int64_t percent = total > 0 ? done * 100 / total : 0;
      if (percent == lastPercent) return;
      lastPercent = percent;
      Json params{{"progressToken", token}, {"progress", done}};
      if (total > 0) params["total"] = total;
      send(notification(kProgress, params));
    };
  }
  Cancellation work(std::move(progress));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.work = &work;
  }
  std::optional<Json> answered;
  try {
    answered = answer(job.message);
  } catch (const WorkCancelled&) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  job.work = nullptr;
  // A cancelled request is not answered, even when its work got to the end.
  if (answered && !job.cancelled && job.message.kind == Message::Kind::request) send(*answered);
}

Json McpSession::batchAnswer(const Json& value) {
  Message message = sortOut(value);
  switch (message.kind) {
    case Message::Kind::invalid: return errorMessage(message.id, message.errorCode, message.errorMessage);
    case Message::Kind::response: return nullptr;
    case Message::Kind::notification:
    case Message::Kind::request:
      if (message.method == kInitialize) return errorMessage(message.id, kInvalidRequest, kInitializeAlone);
      if (message.method == kCancelled) {
        cancel(message.params);
        return nullptr;
      }
      Json answered = answer(message);
      return message.kind == Message::Kind::request ? answered : Json(nullptr);
  }
  return nullptr;
}

bool McpSession::awaitWork() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) return true;
    if (inputEnded_) return false;
    if (idleTask_.run && idleTask_.wanted()) {
      if (queued_.wait_for(lock, idleTask_.every) == std::cv_status::timeout && jobs_.empty() && !inputEnded_) {
        lock.unlock();
        idleTask_.run();
        lock.lock();
      }
    } else {
      queued_.wait(lock);
    }
  }
}

void McpSession::endInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  inputEnded_ = true;
  queued_.notify_one();
}

void McpSession::serve(Dispatcher& server, int inFd, int outFd, IdleTask idleTask, size_t maxLineBytes) {
  bool clientReads = true;
  McpSession session(server, [outFd, &clientReads](const std::string& line) {
    if (clientReads) clientReads = RpcServer::writeFully(outFd, line + "\n");
  });
  session.setIdleTask(std::move(idleTask));
  std::exception_ptr readFailure;
  std::thread reader([&] {
    try {
      readLines(
          inFd, maxLineBytes, [&](std::string_view line) { session.receive(line); },
          [&] { session.send(errorMessage(nullptr, kInvalidRequest, kLineTooLong)); });
    } catch (...) {
      readFailure = std::current_exception();
    }
    session.endInput();
  });
  while (session.awaitWork()) session.runQueued();
  reader.join();
  if (readFailure) std::rethrow_exception(readFailure);
}

}  // namespace mirvane::mcp
