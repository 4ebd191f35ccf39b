# Shared by tools/test and tools/demo: packages, builds, and a throwaway Wine
# prefix with its own virtual display.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

PACKAGES=(cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix wine64 wixl xvfb
          ca-certificates clang-14 libclang-rt-14-dev libfuzzer-14-dev)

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

build() {
  local preset
  for preset in "$@"; do
    echo "== building ($preset)"
    cmake --preset "$preset" -S "$ROOT" >/dev/null
    cmake --build --preset "$preset"
  done
}

# Starts Xvfb and a fresh Wine prefix whose wineserver stays up until
# wine_stop. The display is set before the prefix boots: Wine picks its
# display driver when the prefix's desktop starts.
wine_start() {
  WINE_TMP=$(mktemp -d /tmp/tavrin-wine.XXXXXX)
  export WINEPREFIX=$WINE_TMP/prefix
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all WINEARCH=win64
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WINE_TMP/display" 2>/dev/null &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do [ -s "$WINE_TMP/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$WINE_TMP/display")"
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
  "$WINESERVER" -p
  # Starts the prefix's background processes, with their handles on files,
  # so that no later capture through a pipe waits on them.
  "$WINE" cmd /c exit >/dev/null 2>&1 </dev/null
  # Keeps the desktop, and with it one explorer.exe, for the prefix's whole
  # life (see tests/tools/hold_desktop.cpp); built with the Windows preset.
  local holder=$ROOT/build/windows/hold_desktop.exe
  if [ -f "$holder" ]; then "$WINE" "$holder" >/dev/null 2>&1 </dev/null & fi
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && "$WINESERVER" -k 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${WINE_TMP:-}" ] && rm -rf "$WINE_TMP"
  WINE_TMP= XVFB_PID=
}

# A Unix path as Wine shows it to Windows programs.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
