# Sourced by run.sh: a private virtual desktop (Xvfb, openbox, a session bus for accessibility).
PRIVATE_DESKTOP_PIDS=()

start_private_desktop() {
  local fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # -noreset: the server would otherwise forget the root window's properties whenever its last
  # client leaves.
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  PRIVATE_DESKTOP_PIDS+=($!)
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    eval "$(dbus-launch --sh-syntax)"
    PRIVATE_DESKTOP_PIDS+=("$DBUS_SESSION_BUS_PID")
  fi
  # The accessibility bus, with accessibility switched on so that applications started on this
  # desktop expose their interfaces and the helper counts as trusted. Its socket goes in a folder
  # of this desktop's own: desktops started side by side must not take over each other's bus.
  PRIVATE_DESKTOP_RUNTIME=$(mktemp -d)
  XDG_RUNTIME_DIR=$PRIVATE_DESKTOP_RUNTIME /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 \
    >/dev/null 2>&1 &
  PRIVATE_DESKTOP_PIDS+=($!)
  # Its address goes on the root window, as X desktops publish it (this launcher does not): Qt
  # reads it there as it starts, and asking the session bus instead it now and then never joins.
  local address="" _
  for _ in $(seq 1 200); do
    address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.a11y.Bus.GetAddress 2>/dev/null | grep -o "unix:[^']*") && break
    sleep 0.025
  done
  [ -z "$address" ] || xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address"
  # Qt applications show their tree on the accessibility bus only when told to.
  export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  openbox --sm-disable >/dev/null 2>&1 &
  PRIVATE_DESKTOP_PIDS+=($!)
  bash "$(dirname "${BASH_SOURCE[0]}")/wait-for-window-manager.sh"
  echo "private desktop on $DISPLAY" >&2
}

stop_private_desktop() {
  local pid
  for pid in "${PRIVATE_DESKTOP_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "${PRIVATE_DESKTOP_RUNTIME:-}" ] || rm -rf "$PRIVATE_DESKTOP_RUNTIME"
}
