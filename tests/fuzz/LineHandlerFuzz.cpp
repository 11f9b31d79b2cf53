// Feeds arbitrary bytes to the line handler exactly as the loop would: it must answer or stay
// silent, never crash, and every answer must be one line of JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/RpcServer.h"
#include "base/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mirvane::fake::FakeDesktop desktop;
  static mirvane::HelperRouter router(desktop.platform());
  static mirvane::RpcServer server(router);
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find('\n') != std::string_view::npos || !mirvane::text::isValidUtf8(line)) return 0;
  if (auto response = server.handleLine(line)) {
    if (response->find('\n') != std::string::npos) std::abort();
    if (!mirvane::Json::accept(*response)) std::abort();
  }
  return 0;
}
