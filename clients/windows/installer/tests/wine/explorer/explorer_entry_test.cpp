// The Explorer network entry against Wine's real registry, in the current
// user's hive. Every test starts from a hive without the entry and leaves
// the hive as it found it.
#include "removal/explorer_entry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/registry_link.h"

namespace tavrin {
namespace {

// Both paths are relative to HKEY_CURRENT_USER and end in the same class identifier. It has to be
// the one the removal code looks for, or the cases that expect a deletion fail.
const std::wstring classKey = L"Software\\Classes\\CLSID\\{0FDE6CCE-F051-4CBF-B5C3-CFD26811A123}";
const std::wstring namespaceKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\NetworkNeighborhood\\NameSpace\\"
    L"{0FDE6CCE-F051-4CBF-B5C3-CFD26811A123}";

// Any failure to open counts as missing, a denied access as much as an absent key.
bool exists(const std::wstring& path) {
  UniqueKey key;
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) ==
         ERROR_SUCCESS;
}

// RegCreateKeyExW also creates the missing parents and simply opens a key that is already there,
// so callers may name deep paths in any order.
void createKey(const std::wstring& path) {
  UniqueKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, key.put(), nullptr),
            ERROR_SUCCESS)
      << narrow(path);
}

void setValue(const std::wstring& path, const wchar_t* name, DWORD type,
              const std::vector<BYTE>& data) {
  // A failed ASSERT inside createKey returns from createKey alone and this function carries on, so
  // the open below is checked on its own.
  createKey(path);
  UniqueKey key;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, key.put()),
            ERROR_SUCCESS);
  // Empty data is written as a null pointer with size 0, which stores a value that has a type but
  // no bytes.
  ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, type, data.empty() ? nullptr : data.data(),
                             static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

void setText(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  // The + 1 stores the terminating NUL as well: "Tavrin" has 6 characters and becomes 14 bytes.
  setValue(path, name, REG_SZ, std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t)));
}

// Equality covers the type as well as the bytes, so a marker that was rewritten with another type
// counts as changed.
struct Value {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

void PrintTo(const Value& v, std::ostream* os) {
  *os << "type " << v.type << ", " << v.data.size() << " bytes";
}

// Gives nullopt when the key or the value is missing, and also when the data is larger than the
// buffer. A value without data comes back as a Value with empty data, which is not the same as
// nullopt.
std::optional<Value> readValue(const std::wstring& path, const wchar_t* name) {
  UniqueKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS)
    return std::nullopt;
  Value v;
  // The longest marker in these tests is 3002 code units, 6004 bytes, so it fits.
  v.data.resize(16384);
  DWORD size = static_cast<DWORD>(v.data.size());
  if (::RegQueryValueExW(key.get(), name, nullptr, &v.type, v.data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The query has replaced the capacity in `size` with the number of bytes stored. Without this
  // trim the unused rest of the buffer would take part in comparisons.
  v.data.resize(size);
  return v;
}

// The bytes of a UTF-16 text, every code unit of it (NULs included).
std::vector<BYTE> utf16(const std::wstring& text) {
  const auto* p = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(p, p + text.size() * sizeof(wchar_t));
}

// The shallowest missing key on the way to `path`, empty when it exists.
std::wstring firstMissing(const std::wstring& path) {
  // Tries each prefix that ends before a backslash, then the whole path. If Software\Classes
  // exists but CLSID below it does not, the result is Software\Classes\CLSID. At the last step
  // `end` is npos, substr takes everything, and the loop returns before npos could be incremented.
  for (std::size_t end = path.find(L'\\');; end = path.find(L'\\', end + 1)) {
    const std::wstring prefix = path.substr(0, end);
    if (!exists(prefix)) return prefix;
    if (end == std::wstring::npos) return {};
  }
}

class ExplorerEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never work on an entry that was there before the test.
    ASSERT_FALSE(exists(classKey));
    // If either assertion fails, GoogleTest skips the test body but still runs TearDown.
    // `created_` is then still empty, so an entry that was there before is not deleted.
    ASSERT_FALSE(exists(namespaceKey));
    // Must run before the test writes anything. Remembering the topmost missing key, not just the
    // entry's own, lets TearDown remove parent folders that the test brought into being.
    created_ = {firstMissing(classKey), firstMissing(namespaceKey)};
  }
  void TearDown() override {
    // The result is ignored because the test may have removed the key already, or both paths may
    // share one topmost key. The expectations below check the outcome.
    for (const std::wstring& path : created_) ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    EXPECT_FALSE(exists(classKey));
    EXPECT_FALSE(exists(namespaceKey));
  }

  // The entry as a shell extension would register it, with `marker` (if
  // any) as the marker value.
  void createEntry(const std::optional<Value>& marker) {
    setText(classKey, L"", L"Tavrin");
    setText(classKey + L"\\InProcServer32", L"", L"C:\\Program Files\\Tavrin\\shell.dll");
    setText(classKey + L"\\InProcServer32", L"ThreadingModel", L"Apartment");
    setText(namespaceKey, L"", L"Tavrin");
    // Without a marker the value is not written at all, but one left by an earlier call would
    // stay.
    if (marker) setValue(classKey, L"TavrinOwned", marker->type, marker->data);
  }

 private:
  std::vector<std::wstring> created_;
};

TEST_F(ExplorerEntry, MarkerDecidesWhetherTheEntryIsOurs) {
  const std::wstring longTail(3000, L'x');
  DWORD one = 1;
  const auto* dword = reinterpret_cast<const BYTE*>(&one);
  struct Case {
    const char* name;
    std::optional<Value> marker;
    bool removed;
  };
  // The entry is ours when the type is REG_SZ or REG_EXPAND_SZ and the text up to its first NUL,
  // or to the end of the data, is exactly "1". The two long cases have the same size, 3002 code
  // units, and differ in where the NUL stands: right after the 1, or at the very end. Lengths are
  // given explicitly because a wstring built from a bare literal would stop at the first NUL.
  const Case cases[] = {
      {"REG_SZ 1", Value{REG_SZ, utf16(std::wstring(L"1", 2))}, true},
      {"REG_EXPAND_SZ 1", Value{REG_EXPAND_SZ, utf16(std::wstring(L"1", 2))}, true},
      {"1 without its NUL", Value{REG_SZ, utf16(L"1")}, true},
      {"1, NUL, more text", Value{REG_SZ, utf16(std::wstring(L"1\0more\0", 7))}, true},
      {"1, NUL, a long tail", Value{REG_SZ, utf16(L"1" + std::wstring(1, L'\0') + longTail)}, true},
      {"REG_DWORD 1", Value{REG_DWORD, std::vector<BYTE>(dword, dword + 4)}, false},
      {"REG_MULTI_SZ 1", Value{REG_MULTI_SZ, utf16(std::wstring(L"1\0\0", 3))}, false},
      {"REG_BINARY 1", Value{REG_BINARY, utf16(std::wstring(L"1", 2))}, false},
      {"empty text", Value{REG_SZ, utf16(std::wstring(L"", 1))}, false},
      {"no data at all", Value{REG_SZ, {}}, false},
      {"01", Value{REG_SZ, utf16(std::wstring(L"01", 3))}, false},
      {"1 and a blank", Value{REG_SZ, utf16(std::wstring(L"1 ", 3))}, false},
      {"true", Value{REG_SZ, utf16(std::wstring(L"true", 5))}, false},
      {"1 and a long tail", Value{REG_SZ, utf16(L"1" + longTail + L'\0')}, false},
      {"no value", std::nullopt, false},
  };
  // Both keys are deleted at the end of each round, since createEntry only adds. Otherwise the "no
  // value" case would find the marker of the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    createEntry(c.marker);
    const Status s = removeExplorerNetworkEntry();
    // Leaving a foreign entry alone is a success too, so this holds for every case.
    ASSERT_TRUE(s) << s.error().text;
    if (c.removed) {
      EXPECT_FALSE(exists(classKey));
      EXPECT_FALSE(exists(namespaceKey));
    } else {
      EXPECT_TRUE(exists(namespaceKey));
      // For the "no value" case both sides are nullopt, which shows that the removal did not add a
      // marker either.
      EXPECT_EQ(readValue(classKey, L"TavrinOwned"), c.marker);
      EXPECT_TRUE(readValue(classKey + L"\\InProcServer32", L"ThreadingModel"));
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, classKey.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, namespaceKey.c_str());
  }
}

TEST_F(ExplorerEntry, DeepTreesGoWithEverythingInThem) {
  createEntry(Value{REG_SZ, utf16(std::wstring(L"1", 2))});
  // Covers nesting three levels deep, siblings, and values at each level. A parent can only be
  // deleted once its subkeys are gone.
  for (const wchar_t* sub : {L"\\A", L"\\A\\B", L"\\A\\B\\C", L"\\A\\B2", L"\\D"}) {
    setText(classKey + sub, L"", L"default");
    setText(classKey + sub, L"Named", L"value");
    setText(namespaceKey + sub, L"Named", L"value");
  }
  const Status s = removeExplorerNetworkEntry();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(exists(classKey));
  EXPECT_FALSE(exists(namespaceKey));
  // Only the entry's own keys go, not the folders that hold them.
  EXPECT_TRUE(exists(L"Software\\Classes\\CLSID"));
  // These parents may exist only because createEntry made them; TearDown then removes them.
  EXPECT_TRUE(exists(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                     L"NetworkNeighborhood\\NameSpace"));
}

// The namespace key goes first and the class key, with its marker, last: an
// entry whose namespace key cannot be deleted stays marked as the product's,
// so that the next uninstall tries again.
TEST_F(ExplorerEntry, TheMarkedClassKeyGoesLast) {
  createEntry(Value{REG_SZ, utf16(std::wstring(L"1", 2))});
  setText(namespaceKey + L"\\Sub", L"", L"gone before its parent");
  {
    // Opening it finds nothing, so it counts as deleted, yet it stays, and
    // with it the namespace key.
    const test::RegistryLink link(HKEY_CURRENT_USER, namespaceKey + L"\\Stays",
                                  L"\\Registry\\Machine\\Software\\TavrinNowhere");
    const Status s = removeExplorerNetworkEntry();
    ASSERT_FALSE(s);
    // Windows refuses with this code to delete a key that still has a subkey.
    EXPECT_EQ(s.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    // Shows that the deletion did reach the namespace tree before it failed.
    EXPECT_FALSE(exists(namespaceKey + L"\\Sub"));
    EXPECT_TRUE(exists(namespaceKey));
    // Had the marker gone first, the second call could no longer tell that the namespace key is
    // ours. The parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(readValue(classKey, L"TavrinOwned"), (Value{REG_SZ, utf16(std::wstring(L"1", 2))}));
  }
  // Once the obstacle is gone, the next removal finishes the job.
  const Status again = removeExplorerNetworkEntry();
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_FALSE(exists(namespaceKey));
  EXPECT_FALSE(exists(classKey));
}

TEST_F(ExplorerEntry, MarkedClassKeyWithoutNamespaceKeyIsRemoved) {
  createEntry(Value{REG_SZ, utf16(std::wstring(L"1", 2))});
  // RegDeleteKeyW only deletes a key without subkeys, which is enough here because createEntry
  // puts none under the namespace key. What remains is the state of a removal that stopped between
  // its two deletions.
  ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, namespaceKey.c_str()), ERROR_SUCCESS);
  const Status s = removeExplorerNetworkEntry();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(exists(classKey));
}

TEST_F(ExplorerEntry, NoClassKeyLeavesTheNamespaceKeyAlone) {
  // With no class key there is no marker to read, so nothing proves ownership and the call
  // succeeds without deleting.
  setText(namespaceKey, L"", L"someone else's");
  const Status s = removeExplorerNetworkEntry();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_TRUE(exists(namespaceKey));
  EXPECT_FALSE(exists(classKey));
}

TEST_F(ExplorerEntry, TreeDeletionCountsMissingKeysAsDeleted) {
  // SetUp made sure the class key is absent, so the first path lacks its last key and the second
  // lacks its parents as well.
  for (const std::wstring& path : {classKey, classKey + L"\\Deeper\\Still"}) {
    const Status s = deleteExplorerRegistryTree(HKEY_CURRENT_USER, narrow(path));
    EXPECT_TRUE(s) << s.error().text;
  }
}

TEST_F(ExplorerEntry, TreeDeletionReturnsOtherErrorsWithTheSystemsText) {
  // The handle stands for no open key, so the failure is of another kind than "not found" and has
  // to reach the caller.
  const Status s = deleteExplorerRegistryTree(reinterpret_cast<HKEY>(0x1234), "Software");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  // The text is the system's message alone, with no path or action put before it.
  EXPECT_EQ(s.error().text, winErrorText(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace tavrin
