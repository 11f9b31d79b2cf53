#!/usr/bin/env bash
# Waits until the window manager of $DISPLAY manages the windows that are mapped from now on (any
# manager that publishes its clients: openbox, xfwm4, metacity, icewm, i3 and the like).
# openbox announces itself before it takes map requests, and a window mapped in between is never
# shown; so a small probe window is mapped, again if need be, until one is listed as managed.
# Exits 1 when none is managed within about a minute.
set -u
for attempt in $(seq 1 60); do
  title="window-manager-probe-$$-$attempt"
  xmessage -geometry +0+0 -title "$title" "$title" >/dev/null 2>&1 &
  probe=$!
  managed=0
  for _ in $(seq 1 20); do
    if wmctrl -l 2>/dev/null | grep -qF "$title"; then managed=1; break; fi
    sleep 0.05
  done
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  [ "$managed" = 1 ] && exit 0
done
echo "the window manager of $DISPLAY manages no window" >&2
exit 1
