#include "e2e/TestBrowser.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/Waiting.h"
#include "platform/linux/browser/DevToolsEndpoint.h"

namespace mirvane::e2e {

namespace fs = std::filesystem;

TestBrowser::TestBrowser() {
  char pattern[] = "/tmp/mirvane-chromium-XXXXXX";
  profile_ = mkdtemp(pattern);
  process_ = VirtualDesktop::shared().launch(
      {"/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + profile_, "--remote-debugging-port=0", "--window-size=1200,800", "about:blank"});
  // The endpoint answers a little after the port file appears; the browser counts as running
  // (for the helper, as for a user) once its window is shown, which on a loaded machine can be
  // later still: a helper asked before then would start a browser of its own.
  ready_ = eventually([] {
    return linux_backend::findDevToolsEndpoint(VirtualDesktop::shared().display()).endpoint.has_value();
  }, std::chrono::seconds(30)) && eventually([] {
    return VirtualDesktop::shared().run({"wmctrl", "-l"}).find("Chromium") != std::string::npos;
  }, std::chrono::seconds(30));
}

TestBrowser::~TestBrowser() {
  process_.stop();
  std::error_code ignored;
  fs::remove_all(profile_, ignored);
}

void TestBrowser::kill() {
  // The wrapper script's child is the browser: end the whole process group.
  if (process_.pid() > 0) ::kill(-process_.pid(), SIGKILL);
  for (int i = 0; i < 100 && !linux_backend::runningBrowsers(VirtualDesktop::shared().display()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace mirvane::e2e
