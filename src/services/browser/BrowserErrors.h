#pragma once
// Browser control's failures as the helper answers them. The texts are those Chrome's scripting
// gives, which agents already know: a browser without a control channel reads as Chrome refusing
// to be automated, everything else as Chrome's own error.
#include <utility>

#include "base/Json.h"
#include "platform/BrowserControl.h"

namespace mirvane {

// The dialog as answers show it: type, message and, for a prompt, its suggested answer.
Json dialogJson(const JavaScriptDialog& dialog);

// Throws the HelperError for `failure`.
[[noreturn]] void raiseBrowserFailure(const BrowserFailure& failure);

// The outcome's value, or its failure raised.
template <typename T>
T take(BrowserOutcome<T> outcome) {
  if (!outcome.ok()) raiseBrowserFailure(outcome.failure());
  return std::move(outcome.value());
}

}  // namespace mirvane
