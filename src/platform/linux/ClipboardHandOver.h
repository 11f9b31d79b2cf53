#pragma once
// Text put on a clipboard is expected to outlive the program that put it there, but on X11 and on
// Wayland alike the clipboard's content lives only as long as the client that offers it. So a
// helper that still offers text when it ends hands it to a keeper: a process of its own, installed
// beside the helper, that offers the text until another client takes the clipboard.
#include <span>
#include <string>

namespace mirvane::linux_backend {

struct ClipboardKeeper {
  const char* program;                          // the keeper's file name, beside the helper's
  std::span<const char* const> environment;     // what of the helper's environment it gets
};

// Starts the keeper, gives it `text` on its standard input, and waits (briefly) until it reports
// on its standard output that it offers the text, or gave up. Nothing happens when the keeper is
// not installed: the text then goes with the helper.
void handClipboardToKeeper(const ClipboardKeeper& keeper, const std::string& text);

}  // namespace mirvane::linux_backend
