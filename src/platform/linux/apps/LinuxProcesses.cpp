#include "platform/linux/apps/LinuxProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/linux/browser/ChromiumFamily.h"

namespace mirvane::linux_backend {

std::optional<std::string> executablePathOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  return withoutDeletedMark(std::string(buffer, static_cast<size_t>(n)));
}

std::string withoutDeletedMark(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

bool processExists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

ProcessDescription describeProcess(pid_t pid) {
  ProcessDescription d;
  d.executablePath = executablePathOf(pid).value_or("");
  if (d.executablePath.empty()) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, d.name);
  }
  if (const ChromiumBrowser* browser = chromiumBrowserAt(d.executablePath.empty() ? d.name : d.executablePath)) {
    d.name = browser->productName;
    d.bundleIdentifier = browser->bundleIdentifier;
  } else if (!d.executablePath.empty()) {
    d.name = fileNameOf(d.executablePath);
  }
  return d;
}

std::vector<std::string> commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (args.size() == 1 && args[0].find(" --") != std::string::npos) {
    std::string title = std::move(args[0]);
    args.clear();
    size_t start = 0;
    for (size_t next; (next = title.find(" --", start)) != std::string::npos; start = next + 1)
      args.push_back(title.substr(start, next - start));
    args.push_back(title.substr(start));
  }
  return args;
}

std::optional<std::string> environmentValueOf(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string prefix = name + "=";
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
  return std::nullopt;
}

namespace {

// Host and display number of a display name; the screen number is dropped.
std::optional<std::pair<std::string, std::string>> displayParts(const std::string& name) {
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = name.substr(0, colon);
  std::string number = name.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return std::nullopt;
  if (host == "unix" || host == "localhost") host.clear();
  return std::pair{host, number};
}

}  // namespace

bool sameDisplay(const std::string& a, const std::string& b) {
  auto left = displayParts(a);
  return left && left == displayParts(b);
}

std::string ownDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

std::optional<std::string> optionValue(const std::vector<std::string>& arguments, const std::string& option) {
  const std::string prefix = option + "=";
  for (const auto& arg : arguments)
    if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
  return std::nullopt;
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace mirvane::linux_backend
