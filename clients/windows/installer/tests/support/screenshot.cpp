/*
 * Copies a window's rectangle from the screen into a 24-bit BMP file and reports whether the
 * picture shows anything. The pixels pass from the screen through a memory bitmap into a string,
 * which is both written out and examined for differing colours.
 */
#include "support/screenshot.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"

namespace tavrin::test {

bool saveScreenshot(HWND window, const std::filesystem::path& path) {
  RECT r{};
  if (!::GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;

  // The source is the whole screen, so whatever covers the window is captured as well.
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
  ::GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  // The pixels are copied out now because their memory belongs to the bitmap, which is deleted
  // below.
  const std::string pixels(static_cast<const char*>(bits), stride * height);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  if (!copied) return false;

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, at 14 + 40 = 54 bytes.
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  bytes += pixels;
  writeFile(path, bytes);

  // Two different colours settle the question, so the scan stops there. A picture of one colour is
  // still written but gives false.
  std::set<std::uint32_t> colours;
  for (int y = 0; y < height && colours.size() < 2; ++y) {
    for (int x = 0; x < width && colours.size() < 2; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(pixels.data() + y * stride + x * 3);
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  }
  return colours.size() > 1;
}

}  // namespace tavrin::test
