#include "platform/linux/wayland/WaylandPasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/PlatformFault.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace mirvane::linux_backend {
namespace {

constexpr auto kOwnerTimeout = std::chrono::seconds(3);
// Text types in the order they are preferred.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

int rankOf(const std::string& mime) {
  for (size_t i = 0; i < std::size(kTextTypes); ++i)
    if (mime == kTextTypes[i]) return int(i);
  return -1;
}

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

// Owns the clipboard with one text on a connection of its own, answering every application that
// asks for it until another owner takes the clipboard or it is stopped.
class SelectionServer {
 public:
  explicit SelectionServer(std::string text) : text_(std::move(text)) {}
  ~SelectionServer() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (wake_ >= 0) close(wake_);
    if (display_) wl_display_disconnect(display_);
  }
  SelectionServer(const SelectionServer&) = delete;
  SelectionServer& operator=(const SelectionServer&) = delete;

  // Takes the clipboard; false when the compositor does not let it.
  bool start() {
    display_ = wl_display_connect(nullptr);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (!display_ || wake_ < 0) return false;
    wl_registry* registry = wl_display_get_registry(display_);
    const wl_registry_listener listener = {
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
          auto& s = *static_cast<SelectionServer*>(data);
          if (std::strcmp(interface, wl_seat_interface.name) == 0 && !s.seat_)
            s.seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
          if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            s.manager_ = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_data_control_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, this);
    if (wl_display_roundtrip(display_) < 0 || !seat_ || !manager_) return false;
    static const zwlr_data_control_source_v1_listener kSource = {
        [](void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
          static_cast<SelectionServer*>(data)->send(fd);
        },
        [](void* data, zwlr_data_control_source_v1*) { static_cast<SelectionServer*>(data)->cancelled_ = true; },
    };
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &kSource, this);
    for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(source, type);
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
    zwlr_data_control_device_v1_set_selection(device, source);
    if (wl_display_roundtrip(display_) < 0 || cancelled_) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }

 private:
  void send(int fd) {
    // A reader that stops reading must not hold the thread: the pipe is written without blocking
    // for long, and given up on when it stays full.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    while (done < text_.size()) {
      ssize_t n = write(fd, text_.data() + done, text_.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      pollfd p{fd, POLLOUT, 0};
      if (n < 0 && errno == EAGAIN && poll(&p, 1, 3000) > 0) continue;
      break;
    }
    close(fd);
  }

  void serve() {
    while (!cancelled_) {
      while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
      wl_display_flush(display_);
      pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
        wl_display_cancel_read(display_);
        return;
      }
      if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) return;
    }
  }

  std::string text_;
  wl_display* display_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  int wake_ = -1;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

WaylandPasteboard::WaylandPasteboard(WaylandConnection& wayland) : wayland_(wayland) {}
WaylandPasteboard::~WaylandPasteboard() = default;

void WaylandPasteboard::onOffer(zwlr_data_control_offer_v1* offer) {
  offers_.push_back(Offer{offer, ""});
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, this);
}

void WaylandPasteboard::onMimeType(zwlr_data_control_offer_v1* offer, const char* mime) {
  for (auto& o : offers_) {
    if (o.offer != offer || rankOf(mime) < 0) continue;
    if (o.textType.empty() || rankOf(mime) < rankOf(o.textType)) o.textType = mime;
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
  auto server = std::make_unique<SelectionServer>(std::move(text));
  if (!server->start()) return false;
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
