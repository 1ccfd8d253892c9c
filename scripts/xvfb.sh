# Sourced by the scripts: a private Xvfb screen of a real size (1024x768x24).
xvfb_start() {
  if [ -n "${OV_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then return 0; fi
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  OV_XVFB_PID=$!
  local n; read -r n <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$n"
}
xvfb_stop() {
  if [ -n "${OV_XVFB_PID:-}" ]; then kill "$OV_XVFB_PID" 2>/dev/null || true; wait "$OV_XVFB_PID" 2>/dev/null || true; fi
}
