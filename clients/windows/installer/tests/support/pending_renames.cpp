/*
 * Reads, searches and restores the registry value that lists file operations due at the next
 * restart. The raw text is fetched whole, split at its null characters and grouped into source and
 * target pairs. The scoped owner takes such a list when it is made and writes it back in the same
 * layout when it goes.
 */
#include "support/pending_renames.h"

#include <windows.h>

#include "host/win/handles.h"

namespace tavrin::test {
namespace {

constexpr wchar_t sessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t value[] = L"PendingFileRenameOperations";

std::optional<std::wstring> rawData() {
  UniqueKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD size = 0;
  // The first query only asks for the size in bytes; the second fills a buffer of that size.
  if (::RegQueryValueExW(key.get(), value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring data(size / sizeof(wchar_t), L'\0');
  if (::RegQueryValueExW(key.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size / sizeof(wchar_t));
  return data;
}

}  // namespace

std::optional<std::vector<PendingRename>> pendingRenames() {
  const std::optional<std::wstring> data = rawData();
  if (!data) return std::nullopt;
  std::vector<std::wstring> texts;
  // Empty texts are kept, since an empty target means deletion. The data a,0,0,b,0,c,0,0 splits
  // into "a", "", "b", "c", "" and gives the pairs (a, "") and (b, c); the odd text left at the
  // end is the terminator.
  for (std::size_t at = 0; at < data->size();) {
    // When the last text has no null, find returns npos and the end of the data bounds it instead.
    const std::size_t end = std::min(data->find(L'\0', at), data->size());
    texts.push_back(data->substr(at, end - at));
    at = end + 1;
  }
  // The list ends with an empty text; the pairs follow each other.
  std::vector<PendingRename> pairs;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) pairs.emplace_back(texts[i], texts[i + 1]);
  return pairs;
}

bool scheduledForDeletion(const std::filesystem::path& file) {
  const std::wstring source = L"\\??\\" + file.wstring();
  for (const auto& [from, to] : pendingRenames().value_or(std::vector<PendingRename>{})) {
    if (::CompareStringOrdinal(from.c_str(), -1, source.c_str(), -1, TRUE) == CSTR_EQUAL &&
        to.empty()) {
      return true;
    }
  }
  return false;
}

ScopedPendingRenames::ScopedPendingRenames() : saved_(pendingRenames()) {}

ScopedPendingRenames::~ScopedPendingRenames() {
  UniqueKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  // With no value at the start, the way back is to delete the value rather than write an empty
  // list.
  if (!saved_) {
    ::RegDeleteValueW(key.get(), value);
    return;
  }
  std::wstring data;
  for (const auto& [from, to] : *saved_) data += from + L'\0' + to + L'\0';
  data += L'\0';
  ::RegSetValueExW(key.get(), value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

}  // namespace tavrin::test
