// A picture of a window as the screen shows it, kept beside the test
// programs so that a person can look at what the tests saw (the Chinese
// texts need a CJK font in the prefix to be readable there).
#pragma once

#include <windows.h>

#include <filesystem>

namespace tavrin::test {

// Writes the window's area of the screen as a 24-bit BMP file at `path`.
// Answers whether the picture holds more than one colour: a window that
// was not drawn (or a screen that cannot be read) shows one.
bool saveScreenshot(HWND window, const std::filesystem::path& path);

}  // namespace tavrin::test
