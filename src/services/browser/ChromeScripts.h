#pragma once
// The texts that drive Google Chrome: the JavaScript that reads and clicks pages, which every
// browser runs, and the AppleScript that carries each browser command to a Chrome that is
// scripted by Apple events, built from the same typed commands the browser control facility
// takes. Two escaping rules splice callers' texts into them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/BrowserControl.h"

namespace mirvane::chrome_scripts {

// ---- JavaScript texts run in a tab ----

// Each reaches into open shadow roots and same-origin frames as well as the document.
std::string pageTextJs();
std::string pageStructureJs(bool contentOnly, int64_t maxResults);
// `markId` nothing means the JavaScript value null.
std::string clickJs(std::string_view text, std::optional<int64_t> markId);
// The form operations find their element by mark number, else by the text of its label,
// accessible name, placeholder or name; each answers a JSON object that reads the element back.
// Replaces a text field's content with `value`, as typing it would leave it.
std::string fillJs(std::string_view text, std::optional<int64_t> markId, std::string_view value);
// Chooses the option of a select given by its value or label.
std::string selectOptionJs(std::string_view text, std::optional<int64_t> markId, std::string_view option);
// Starts noting the keys the page receives, under `token`, focusing the element named if any.
std::string watchKeysJs(std::string_view text, std::optional<int64_t> markId, std::string_view token);
// The keys noted under `token`; "sameDocument" false when the page was replaced meanwhile.
std::string keysSeenJs(std::string_view token);

// ---- AppleScript texts, one per command ----

std::string appleScript(const browser_command::SetUrl& command);
std::string appleScript(const browser_command::ProbeTab& command);
std::string appleScript(const browser_command::NewTab& command);
std::string appleScript(const browser_command::ListTabs& command);
std::string appleScript(const browser_command::SingleTab& command);
std::string appleScript(const browser_command::TitleAndUrl& command);
std::string appleScript(const browser_command::ReadyState& command);
// Apple events carry no user gesture: the flag has no counterpart here.
std::string appleScript(const browser_command::RunPageScript& command);

// ---- Escaping ----

// For a text placed between double quotes in a script: backslashes doubled first, then each
// quotation mark preceded by a backslash. Line breaks stay as they are.
std::string escapeForAppleScript(std::string_view text);
// The text as a JSON string literal with its quotes, escaped as the platform's JSON writer does
// it (the solidus included, non-ASCII left as it is).
std::string jsonStringLiteral(std::string_view text);

}  // namespace mirvane::chrome_scripts
