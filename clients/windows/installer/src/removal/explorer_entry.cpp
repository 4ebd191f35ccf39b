#include "removal/explorer_entry.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr wchar_t classKey[] =
    L"Software\\Classes\\CLSID\\{0FDE6CCE-F051-4CBF-B5C3-CFD26811A123}";
constexpr wchar_t namespaceKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\NetworkNeighborhood\\NameSpace\\"
    L"{0FDE6CCE-F051-4CBF-B5C3-CFD26811A123}";
constexpr wchar_t marker[] = L"TavrinOwned";

// The value as text: REG_SZ or REG_EXPAND_SZ (not expanded), cut at the
// first NUL. Nothing when it is missing, unreadable or of another type.
std::optional<std::wstring> readString(HKEY key, const wchar_t* name) {
  std::vector<BYTE> data(64);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size());
  LSTATUS rc;
  while ((rc = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size)) ==
         ERROR_MORE_DATA) {
    data.resize(size);
  }
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  std::copy_n(data.data(), text.size() * sizeof(wchar_t), reinterpret_cast<BYTE*>(text.data()));
  return text.substr(0, text.find(L'\0'));
}

// The names of all direct sub-keys, read whole before anything below is
// deleted, so that deleting never disturbs the enumeration by index.
Result<std::vector<std::wstring>> subKeyNames(HKEY key) {
  std::vector<std::wstring> names;
  std::vector<wchar_t> buffer(256);
  for (DWORD index = 0;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const LSTATUS rc = ::RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr,
                                       nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return names;
    if (rc == ERROR_MORE_DATA) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
    names.emplace_back(buffer.data(), length);
    ++index;
  }
}

Status deleteTree(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> names;
  {
    UniqueKey key;
    const LSTATUS rc = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put());
    if (rc == ERROR_FILE_NOT_FOUND) return success();
    if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
    auto read = subKeyNames(key.get());
    if (!read) return std::move(read).error();
    names = std::move(*read);
  }  // closed before anything below it is touched
  for (const std::wstring& name : names) {
    if (Status s = deleteTree(root, path + L'\\' + name); !s) return s;
  }
  const LSTATUS rc = ::RegDeleteKeyW(root, path.c_str());
  if (rc == ERROR_FILE_NOT_FOUND) return success();
  if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
  return success();
}

}  // namespace

Status removeExplorerNetworkEntry() {
  std::optional<std::wstring> owned;
  {
    UniqueKey key;
    const LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, classKey, 0, KEY_QUERY_VALUE, key.put());
    if (rc == ERROR_FILE_NOT_FOUND) return success();
    if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
    owned = readString(key.get(), marker);
  }
  // An entry under the same identifier without our marker is someone else's.
  if (owned != L"1") return success();
  // The class key, which carries the marker, goes last: after a failure the
  // next uninstall finds the marker and tries the whole removal again.
  if (Status s = deleteTree(HKEY_CURRENT_USER, namespaceKey); !s) return s;
  return deleteTree(HKEY_CURRENT_USER, classKey);
}

Status deleteExplorerRegistryTree(HKEY root, std::string_view path) {
  auto w = wideArgument(path);
  if (!w) return std::move(w).error();
  return deleteTree(root, *w);
}

}  // namespace tavrin
