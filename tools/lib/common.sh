# Shared by tools/test and tools/demo: packages, builds, and a throwaway Wine
# prefix with its own virtual display.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

PACKAGES=(cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix wine64 wixl xvfb
          ca-certificates clang-14 libclang-rt-14-dev libfuzzer-14-dev
          osslsigncode openssl python3 fonts-wqy-microhei)

ensure_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# PowerShell 7, a .NET tool, in the build tree: real PowerShell reads and
# runs the setup program's scripts (tests/powershell).
PWSH_VERSION=7.6.9
PWSH_DIR=$ROOT/build/powershell

ensure_powershell() {
  [ -x "$PWSH_DIR/pwsh" ] && [ -d "$PWSH_DIR/.store/powershell/$PWSH_VERSION" ] && return 0
  if ! command -v dotnet >/dev/null; then
    echo "error: PowerShell $PWSH_VERSION is installed as a .NET tool, and this machine has no dotnet: install the .NET 10 SDK (PowerShell 7.6 runs on .NET 10) and run again" >&2
    return 1
  fi
  echo "== installing PowerShell $PWSH_VERSION into $PWSH_DIR"
  rm -rf "$PWSH_DIR"
  if ! dotnet tool install --tool-path "$PWSH_DIR" PowerShell --version "$PWSH_VERSION"; then
    echo "error: could not install PowerShell $PWSH_VERSION with 'dotnet tool install' (is the .NET package registry reachable?)" >&2
    return 1
  fi
}

# No more build jobs than the machine has processors (Ninja's own default
# starts two more), unless the caller chose a number.
build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }

# Configures and builds each preset named, everything in it.
build() {
  local preset
  for preset in "$@"; do
    echo "== building ($preset)"
    cmake --preset "$preset" -S "$ROOT" >/dev/null
    cmake --build --preset "$preset" --parallel "$(build_jobs)"
  done
}

# Configures one preset and builds only the targets named (and what they
# need).
build_targets() {
  local preset=$1; shift
  echo "== building ($preset: $*)"
  cmake --preset "$preset" -S "$ROOT" >/dev/null
  cmake --build --preset "$preset" --parallel "$(build_jobs)" --target "$@"
}

# Waits at most `limit` seconds for the background job `pid` and answers
# its exit status, or 124 when it had not ended by then (it is then told to
# end; what it started ends with the prefix).
wait_limited() {
  local pid=$1 limit=$2 i status=0
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || status=$?
      return "$status"
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 124
}

# Runs a command (or a function of this file) of the prefix's start with its
# output in $WINE_TMP/start.log and at most `limit` seconds; when it fails,
# says which command it was and prints the end of that log.
wine_start_step() {
  local limit=$1; shift
  local log=$WINE_TMP/start.log status=0
  echo "\$ $*" >>"$log"
  "$@" >>"$log" 2>&1 </dev/null &
  wait_limited $! "$limit" || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "error: starting the Wine prefix: '$*' ended with status $status" \
       "$([ "$status" -eq 124 ] && echo "(no end within $limit s)"); the end of $log:" >&2
  tail -n 20 "$log" | sed 's/^/  /' >&2
  return "$status"
}

# Starts Xvfb and a fresh Wine prefix whose wineserver stays up until
# wine_stop. The display is set before the prefix boots: Wine picks its
# display driver when the prefix's desktop starts. With a size (such as
# 1024x720), every window of the prefix is drawn inside one virtual desktop
# of that size, with title bars, as a person would see it; without one, as
# the tests want them, without any window manager.
wine_start() {
  local desktop=${1:-}
  WINE_TMP=$(mktemp -d /tmp/tavrin-wine.XXXXXX)
  export WINEPREFIX=$WINE_TMP/prefix
  # Wine runs its built-in icacls.exe and msiexec.exe from the system
  # directory even where a test put its stand-in, unless the load order,
  # which Wine takes from the environment it was started with (not from a
  # variable a Windows process sets), prefers the file found there.
  export WINEDLLOVERRIDES="mscoree,mshtml=;icacls.exe,msiexec.exe=n,b" WINEDEBUG=-all WINEARCH=win64
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WINE_TMP/display" 2>/dev/null &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do [ -s "$WINE_TMP/display" ] && break; sleep 0.1; done
  if [ ! -s "$WINE_TMP/display" ]; then
    echo "error: starting the Wine prefix: Xvfb named no display within 10 s" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$WINE_TMP/display")"
  wine_start_step 300 "$WINE" wineboot -i
  # Before the desktop that the boot started has gone: the next one, which
  # reads the setting, starts only after the wait.
  [ -z "$desktop" ] || wine_start_step 120 wine_virtual_desktop "$WINE_TMP" "$desktop"
  wine_start_step 300 "$WINESERVER" -w
  wine_start_step 60 "$WINESERVER" -p
  wine_start_step 120 wine_no_crash_handler "$WINE_TMP"
  wine_start_step 120 wine_cjk_font "$WINE_TMP"
  # Starts the prefix's background processes, with their handles on files,
  # so that no later capture through a pipe waits on them.
  wine_start_step 120 "$WINE" cmd /c exit
  # Keeps the desktop, and with it one explorer.exe, for the prefix's whole
  # life (see tests/tools/hold_desktop.cpp); built with the Windows preset.
  local holder=$ROOT/build/windows/hold_desktop.exe
  if [ -f "$holder" ]; then "$WINE" "$holder" >/dev/null 2>&1 </dev/null & fi
}

# A program that crashes ends at once with its exception code as exit
# status. Wine's default starts its debugger, whose crash dialog then waits
# for a click that never comes; an empty debugger command starts nothing,
# and without the dialog winedbg would still spend seconds on a backtrace.
wine_no_crash_handler() {
  local reg=$1/no-crash-handler.reg key
  shift
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n\r\n'
    for key in 'Software' 'Software\Wow6432Node'; do
      printf '[HKEY_LOCAL_MACHINE\\%s\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n' "$key"
      printf '"Debugger"=""\r\n"Auto"="1"\r\n\r\n'
    done
  } >"$reg"
  "$@" "$WINE" reg import "$(winpath "$reg")" >/dev/null 2>&1
}

# The setup program's texts are Chinese, and Wine's dialog fonts have no
# Chinese letters: without a CJK font in their place, a picture of a dialog
# shows boxes (the texts read back through the controls are right either
# way).
wine_cjk_font() {
  local reg=$1/cjk-font.reg face
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    for face in 'Tahoma' 'MS Shell Dlg' 'MS Shell Dlg 2' 'Segoe UI'; do
      printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
    done
  } >"$reg"
  "$WINE" reg import "$(winpath "$reg")" >/dev/null 2>&1
}

# Wine's own setting for a virtual desktop, read when the prefix's desktop
# starts: the default desktop becomes a window of the given size.
wine_virtual_desktop() {
  local reg=$1/virtual-desktop.reg
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="%s"\r\n' "$2"
  } >"$reg"
  "$WINE" reg import "$(winpath "$reg")" >/dev/null 2>&1
}

# Wine enforces a read-only attribute only through the file's permissions,
# which root ignores. When the tests run as root, the test programs that
# need it enforced run as this user (tools/wine-run-unprivileged), in a
# prefix of its own made here: Wine refuses a prefix that another user owns.
TEST_USER=tavrin-test

as_test_user() {
  runuser -u "$TEST_USER" -- env HOME="$WINE_USER_TMP" WINEPREFIX="$TAVRIN_USER_WINEPREFIX" \
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES" WINEDEBUG=-all WINEARCH=win64 DISPLAY="$DISPLAY" "$@"
}

wine_start_unprivileged() {
  [ "$(id -u)" -eq 0 ] || return 0
  id -u "$TEST_USER" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$TEST_USER"
  WINE_USER_TMP=$(mktemp -d /tmp/tavrin-wine-user.XXXXXX)
  chown "$TEST_USER:" "$WINE_USER_TMP"
  export TAVRIN_USER_WINEPREFIX=$WINE_USER_TMP/prefix
  # Each step's output goes to the prefix's start log, which a failed step
  # prints the end of.
  wine_start_step 300 as_test_user "$WINE" wineboot -i
  wine_start_step 300 as_test_user "$WINESERVER" -w
  wine_start_step 60 as_test_user "$WINESERVER" -p
  wine_start_step 120 wine_no_crash_handler "$WINE_USER_TMP" as_test_user
  wine_start_step 120 as_test_user "$WINE" cmd /c exit
}

wine_stop() {
  [ -n "${TAVRIN_USER_WINEPREFIX:-}" ] && as_test_user "$WINESERVER" -k 2>/dev/null || true
  [ -n "${WINE_USER_TMP:-}" ] && rm -rf "$WINE_USER_TMP"
  WINE_USER_TMP= TAVRIN_USER_WINEPREFIX=
  [ -n "${WINEPREFIX:-}" ] && "$WINESERVER" -k 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${WINE_TMP:-}" ] && rm -rf "$WINE_TMP"
  WINE_TMP= XVFB_PID=
}

# A Unix path as Wine shows it to Windows programs.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
