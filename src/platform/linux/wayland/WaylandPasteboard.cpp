#include "platform/linux/wayland/WaylandPasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/PlatformFault.h"
#include "platform/linux/ClipboardHandOver.h"
#include "platform/linux/wayland/WaylandTextTypes.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace mirvane::linux_backend {
namespace {

constexpr auto kOwnerTimeout = std::chrono::seconds(3);
// The keeper gets what a Wayland client needs to reach the compositor.
constexpr const char* kKeeperEnvironment[] = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
constexpr ClipboardKeeper kKeeper{"mirvane-clipboard-keeper", kKeeperEnvironment};

WaylandPasteboard& board(void* data) { return *static_cast<WaylandPasteboard*>(data); }

const zwlr_data_control_offer_v1_listener kOfferListener = {
    [](void* data, zwlr_data_control_offer_v1* offer, const char* mime) { board(data).onMimeType(offer, mime); },
};

const zwlr_data_control_device_v1_listener kDeviceListener = {
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) { board(data).onOffer(offer); },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) { board(data).onSelection(offer); },
    [](void*, zwlr_data_control_device_v1*) {},
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
};

}  // namespace

WaylandPasteboard::WaylandPasteboard(WaylandConnection& wayland) : wayland_(wayland) {}
WaylandPasteboard::~WaylandPasteboard() {
  // The keeper takes the clipboard before the helper's own source goes with the helper.
  if (server_ && server_->offered() && !server_->text().empty()) handClipboardToKeeper(kKeeper, server_->text());
}

void WaylandPasteboard::onOffer(zwlr_data_control_offer_v1* offer) {
  offers_.push_back(Offer{offer, ""});
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, this);
}

void WaylandPasteboard::onMimeType(zwlr_data_control_offer_v1* offer, const char* mime) {
  for (auto& o : offers_) {
    if (o.offer != offer || textTypeRank(mime) < 0) continue;
    if (o.textType.empty() || textTypeRank(mime) < textTypeRank(o.textType)) o.textType = mime;
  }
}

void WaylandPasteboard::onSelection(zwlr_data_control_offer_v1* offer) {
  // Offers other than the new selection are of no further use.
  std::erase_if(offers_, [&](const Offer& o) {
    if (o.offer == offer) return false;
    zwlr_data_control_offer_v1_destroy(o.offer);
    return true;
  });
  selection_ = offer;
}

void WaylandPasteboard::forgetOffers() {
  offers_.clear();
  selection_ = nullptr;
  device_ = nullptr;
}

zwlr_data_control_device_v1* WaylandPasteboard::device() {
  WaylandConnection& c = wayland_.require();
  if (generation_ != c.generation()) {
    forgetOffers();  // they died with the earlier connection
    generation_ = c.generation();
  }
  if (!c.dataControl() || !c.seat()) throw PlatformFault(PlatformFault::Kind::clipboardFailed);
  if (!device_) {
    device_ = zwlr_data_control_manager_v1_get_data_device(c.dataControl(), c.seat());
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
  }
  if (!c.roundtrip()) throw PlatformFault(PlatformFault::Kind::displayLost);
  return device_;
}

void WaylandPasteboard::clearContents() {
  zwlr_data_control_device_v1* d = device();
  server_.reset();
  zwlr_data_control_device_v1_set_selection(d, nullptr);
  wayland_.roundtrip();
}

bool WaylandPasteboard::setString(std::string text) {
  device();
  auto server = std::make_unique<WaylandSelectionSource>(std::move(text));
  if (!server->offer()) return false;
  server->serveInBackground();
  server_ = std::move(server);
  // The selection is ours once the compositor announces it to the device.
  wayland_.roundtrip();
  return selection_ != nullptr;
}

std::optional<std::string> WaylandPasteboard::string() {
  device();
  auto current = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.offer == selection_; });
  if (!selection_ || current == offers_.end() || current->textType.empty()) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw PlatformFault(PlatformFault::Kind::clipboardFailed);
  zwlr_data_control_offer_v1_receive(selection_, current->textType.c_str(), fds[1]);
  wayland_.flush();
  close(fds[1]);
  std::string text;
  char chunk[65536];
  const auto deadline = std::chrono::steady_clock::now() + kOwnerTimeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
      close(fds[0]);
      throw PlatformFault(PlatformFault::Kind::clipboardOwnerSilent);
    }
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, size_t(n));
    if (text.size() > kMaxTextBytes) {
      close(fds[0]);
      throw PlatformFault(PlatformFault::Kind::clipboardTooLarge);
    }
  }
  close(fds[0]);
  return text;
}

}  // namespace mirvane::linux_backend
