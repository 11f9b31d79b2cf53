#pragma once
// What a facility throws when it cannot do its job and no value could stand in for the outcome:
// an empty list, "no text" or a silent skip would read as a true answer. Services turn each kind
// into the helper's error, with its message.
#include <exception>

namespace mirvane {

class PlatformFault : public std::exception {
 public:
  enum class Kind {
    noDisplay,             // there is no desktop to act on (no X display, or it does not answer)
    displayLost,           // the desktop went away while the request used it
    clipboardOwnerSilent,  // the clipboard's owner did not hand its text over in time
    clipboardTooLarge,     // the clipboard's owner sent more text than the helper takes
    clipboardFailed,       // the clipboard's command failed in the helper for another reason
    accessibilityUnreachable,  // the accessibility service does not answer (its bus is gone or not up)
    accessibilityBusRestarted,  // the accessibility bus the helper joined went away (it may be back)
    browserNotAnswering,       // the browser runs but did not answer in time (stopped, or busy)
  };

  explicit PlatformFault(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return "platform fault"; }

 private:
  Kind kind_;
};

}  // namespace mirvane
