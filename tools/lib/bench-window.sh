# The progress window's part of tools/bench-payload, in the same prefix and
# with the same tree: how soon the window shows after the process starts,
# and a whole install with the window against a -silent one, alternating
# which goes first. Both are watched by one observer (window_bench looks at
# the window list and the process every 10 ms in both modes): the windowed
# run is done when the completion page shows, the silent one when the
# process ends. Beside each, the processor time of the setup program's own
# process as the kernel counts it (setup_cpu), so that what the window itself
# costs shows apart from the wall time. Prints its figures in report_window.
# Needs bench-payload's $bench, $WINE, $INSTALL_RUNS and its helpers.
measure_window() {
  local exe out i mode cpu
  exe=$(winpath "$ROOT/$bench/window_bench.exe")
  echo "== the progress window, $INSTALL_RUNS runs with it and $INSTALL_RUNS silent"
  echo "   $(load)"
  for i in $(seq "$INSTALL_RUNS"); do
    for mode in $( ((i % 2)) && echo window silent || echo silent window); do
      with_setup_cpu out cpu "$WINE" "$exe" "$mode" ||
        { echo "window_bench $mode failed" >&2; return 1; }
      runs[$mode.done]+="$(field done "$out") " runs[$mode.cpu]+="$cpu "
      [ "$mode" = silent ] || runs[window.visible]+="$(field visible "$out") "
    done
  done
  echo "   $(load)"
}

report_window() {
  local w s
  w=$(middle window.done) s=$(middle silent.done)
  echo "progress window: visible $(figure window.visible) s after the process started"
  echo "  install with the window $(figure window.done) s against -silent $(figure silent.done) s, both watched the same way:"
  echo "    median difference $(difference "$w" "$s") s (target <= 0.3), median ratio $(ratio "$w" "$s")"
  echo "  CPU of the setup program's process: with the window $(figure window.cpu) s, -silent $(figure silent.cpu) s:"
  echo "    the window's own, median difference $(difference "$(middle window.cpu)" "$(middle silent.cpu)") s"
}
