#pragma once
// How a user grants each permission, in the terms of the system the helper runs on. Identifiers,
// codes and the shape of the answers are the same everywhere; only these words differ. Each
// system's words are kept here, side by side, and the build picks the one it runs on.

namespace mirvane {

struct PermissionAdvice {
  struct Grant {
    const char* howToFix;  // the "howToFix" of a missing-permission error
    const char* inStatus;  // follows the missing names in the status message ("" for none)
  };
  Grant accessibility;
  Grant screenRecording;
  Grant automationChrome;
  const char* unknownHowToFix;  // for a refusal no permission accounts for
  // Ends the status message's list of missing permissions.
  const char* missingTail;
  // The status message's closing piece, with {path}, {pid}, {bundle} and {signing} of the
  // process whose permissions count.
  const char* checkedProcess;
};

// The system's own words, as the helper's parent knows them.
inline constexpr PermissionAdvice kMacosAdvice{
    {"System Settings → Privacy & Security → Accessibility → enable Mirvane (com.mirvane.app). Then retry.", ""},
    {"System Settings → Privacy & Security → Screen Recording → enable Mirvane (com.mirvane.app). Then retry.", ""},
    {"System Settings → Privacy & Security → Automation → enable Mirvane (com.mirvane.app) and Google Chrome. "
     "Then retry.",
     ""},
    "System Settings → Privacy & Security → enable Mirvane (com.mirvane.app). Then retry.",
    ". Grant Mirvane in System Settings → Privacy & Security, then retry. Do not silently fall back.",
    " macOS is checking {path} bundle {bundle}, signing {signing}.",
};

// An X11 desktop grants nothing per program: each permission is a state of the session.
inline constexpr PermissionAdvice kLinuxAdvice{
    {"Switch accessibility on for this desktop session: call permissions.request, which turns it on at the "
     "accessibility bus, or turn on the desktop's accessibility support (GNOME: gsettings set "
     "org.gnome.desktop.interface toolkit-accessibility true). The helper needs the session's D-Bus "
     "(DBUS_SESSION_BUS_ADDRESS); applications started before accessibility was on must be restarted. Then retry.",
     ". Accessibility: call permissions.request, or turn on the desktop's accessibility support"},
    {"Give the helper an X display it may use: set DISPLAY to the desktop's display (for example :0) and, when "
     "that display asks for it, XAUTHORITY, in the helper's environment (an agent host takes them in the "
     "server's \"env\"). Then retry.",
     ". Screen Recording: run the helper with DISPLAY set to an X display it may use"},
    {"Let the helper start the browser: call browser.prepare (or app.launch with Chromium or Google Chrome), "
     "which starts it on the helper's own display with a control channel only this user can open; a browser "
     "started by hand is driven only when given --remote-debugging-port, which any local account can then "
     "reach. Install chromium when no Chromium-family browser is installed. Then retry.",
     ". Automation (Google Chrome): let the helper start the browser with browser.prepare"},
    "Check that the helper has an X display (DISPLAY), that accessibility is on (permissions.request) and that "
    "the browser was started by the helper. Then retry.",
    ". Then retry. Do not silently fall back.",
    " On Linux these belong to the desktop session, not to a program; the helper runs as {path} (pid {pid}).",
};

// The advice of the system this build is for.
const PermissionAdvice& platformAdvice();

}  // namespace mirvane
