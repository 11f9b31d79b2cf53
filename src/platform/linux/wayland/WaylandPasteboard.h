#pragma once
// The clipboard of a wlroots compositor through the data-control protocol. Reading asks the
// selection's owner for its text over a pipe, taking in the compositor's events meanwhile (the
// owner may be this process). Setting text makes a source on a connection of its own, served by a
// thread, so that applications get the text while the helper waits for its next request; the
// thread ends when another owner takes the clipboard. A helper that still offers text when it
// ends hands it to the clipboard keeper, so that the text stays pasteable.
#include <memory>
#include <optional>
#include <string>

#include "platform/Pasteboard.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandSelectionSource.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace mirvane::linux_backend {


class WaylandPasteboard final : public Pasteboard {
 public:
  explicit WaylandPasteboard(WaylandConnection& wayland);
  ~WaylandPasteboard() override;
  WaylandPasteboard(const WaylandPasteboard&) = delete;
  WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;

  void clearContents() override;
  bool setString(std::string text) override;
  std::optional<std::string> string() override;

  // The data-control device's events (C listeners forward here).
  void onOffer(zwlr_data_control_offer_v1* offer);
  void onSelection(zwlr_data_control_offer_v1* offer);
  void onMimeType(zwlr_data_control_offer_v1* offer, const char* mime);

 private:
  // The device on the current connection; throws PlatformFault when there is no clipboard to ask.
  zwlr_data_control_device_v1* device();
  void forgetOffers();

  WaylandConnection& wayland_;
  uint64_t generation_ = 0;
  zwlr_data_control_device_v1* device_ = nullptr;
  struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::string textType;  // the best text type it offers, "" for none
  };
  std::vector<Offer> offers_;
  zwlr_data_control_offer_v1* selection_ = nullptr;
  std::unique_ptr<WaylandSelectionSource> server_;
};

}  // namespace mirvane::linux_backend
