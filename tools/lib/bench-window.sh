# The progress window's part of tools/bench-payload, in the same prefix and
# with the same tree: how soon the window shows after the process starts,
# and a whole install with the window against a -silent one (the window's
# runs until the completion page shows, when the work is done; the silent
# runs until the process ends), alternating which goes first. Prints its
# its figures in report_window. Needs bench-payload's $bench, $WINE,
# $INSTALL_RUNS and its helpers (spread, median, ratio, load, winpath).
window_figures=
measure_window() {
  local exe out i mode visible=() windowed=() silent=()
  exe=$(winpath "$ROOT/$bench/window_bench.exe")
  echo "== the progress window, $INSTALL_RUNS runs with it and $INSTALL_RUNS silent"
  echo "   $(load)"
  for i in $(seq "$INSTALL_RUNS"); do
    for mode in $( ((i % 2)) && echo window silent || echo silent window); do
      out=$("$WINE" "$exe" "$mode" </dev/null | tr -d '\r') || { echo "window_bench $mode failed" >&2; return 1; }
      if [ "$mode" = window ]; then
        visible+=("$(sed -n 's/.*visible=\([0-9.]*\).*/\1/p' <<<"$out")")
        windowed+=("$(sed -n 's/.*done=\([0-9.]*\).*/\1/p' <<<"$out")")
      else
        silent+=("$(sed -n 's/.*done=\([0-9.]*\).*/\1/p' <<<"$out")")
      fi
    done
  done
  echo "   $(load)"
  local w s
  w=$(printf '%s\n' "${windowed[@]}" | median)
  s=$(printf '%s\n' "${silent[@]}" | median)
  window_figures="progress window: visible $(printf '%s\n' "${visible[@]}" | spread) s after the process started
  install with the window $(printf '%s\n' "${windowed[@]}" | spread) s, -silent $(printf '%s\n' "${silent[@]}" | spread) s: median ratio $(ratio "$w" "$s")"
}
report_window() { echo "$window_figures"; }
