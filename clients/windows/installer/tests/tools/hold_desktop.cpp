// hold_desktop: keeps the Wine prefix's desktop open for as long as it runs.
// Wine closes the desktop, and ends its explorer.exe, a second after the last
// program using it has ended; the next program that needs it starts a new
// explorer.exe, which inherits that program's standard handles. When that
// program is a tool that the setup program started with its output on a
// pipe (msiexec does), explorer.exe keeps the pipe open, and the setup
// program waits for its end forever. Started with the prefix (with its
// standard handles on the null device), this keeps one explorer.exe for the
// prefix's whole life.
#include <windows.h>

int main() {
  ::GetDesktopWindow();
  ::Sleep(INFINITE);
}
