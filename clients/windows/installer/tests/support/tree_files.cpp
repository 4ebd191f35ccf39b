/*
 * Makes, lists, reads and removes directory trees with Win32 calls. Paths are joined in their
 * plain form and get the verbatim prefix only where they are handed to Win32. Listing and removal
 * both walk the tree by recursion, one open search per level. A failed Win32 call raises no error
 * here.
 */
#include "support/tree_files.h"

#include <windows.h>

#include <algorithm>

#include "host/win/handles.h"
#include "host/win/wide.h"

namespace tavrin::test {
namespace {

// Windows takes what follows this prefix literally, so `path` must be absolute and use backslashes
// only.
std::wstring verbatim(const std::filesystem::path& path) { return L"\\\\?\\" + path.wstring(); }

void below(const std::filesystem::path& root, const std::wstring& prefix,
           std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW data;
  UniqueFind find(::FindFirstFileW(verbatim(root / L"*").c_str(), &data));
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    // Following these two would walk the same directory again without end.
    if (name == L"." || name == L"..") continue;
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.push_back(prefix + name + (directory ? L"\\" : L""));
    // With prefix "a\", a directory b is listed as "a\b\", which is also the prefix for its own
    // entries.
    if (directory) below(root / name, prefix + name + L"\\", out);
  } while (::FindNextFileW(find.get(), &data));
}

}  // namespace

// The body runs before dir_ is destroyed, so path() is still valid and TempDir finds the tree
// already gone.
TreeDir::~TreeDir() { erase(path()); }

void erase(const std::filesystem::path& root) {
  const std::wstring path = verbatim(root);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so its attributes are reset first.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW data;
  // `find` lives only as long as this if, so the search handle is closed before RemoveDirectoryW
  // needs the directory free.
  if (UniqueFind find(::FindFirstFileW((path + L"\\*").c_str(), &data)); find) {
    do {
      const std::wstring_view name = data.cFileName;
      if (name != L"." && name != L"..") erase(root / name);
    } while (::FindNextFileW(find.get(), &data));
  }
  ::RemoveDirectoryW(path.c_str());
}

void make(const std::filesystem::path& base, std::wstring_view relative, std::string_view bytes) {
  std::filesystem::create_directories(base);
  std::filesystem::path path = base;
  for (std::size_t start = 0; start < relative.size();) {
    // Without a further backslash find gives npos, cut here to the size, which marks the last name
    // as the file. "a\b" makes directory a and file b; "a\" makes a, then the loop ends.
    const std::size_t end = std::min(relative.find(L'\\', start), relative.size());
    path /= std::wstring(relative.substr(start, end - start));
    if (end == relative.size()) {
      UniqueFile file(::CreateFileW(verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD written = 0;
      if (file) ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      return;
    }
    ::CreateDirectoryW(verbatim(path).c_str(), nullptr);
    start = end + 1;
  }
}

bool exists(const std::filesystem::path& path) {
  return ::GetFileAttributesW(verbatim(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string contents(const std::filesystem::path& path) {
  UniqueFile file(::CreateFileW(verbatim(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  std::string bytes(4096, '\0');
  DWORD read = 0;
  if (!file || !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    return {};
  bytes.resize(read);
  return bytes;
}

std::vector<std::wstring> entriesBelow(const std::filesystem::path& root) {
  std::vector<std::wstring> out;
  below(root, L"", out);
  // The order in which a search returns names depends on the file system.
  std::ranges::sort(out);
  return out;
}

std::string utf8(const std::filesystem::path& path) { return narrow(path.wstring()); }

}  // namespace tavrin::test
