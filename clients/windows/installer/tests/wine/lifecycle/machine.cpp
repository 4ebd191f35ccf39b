/*
 * Finds out which pieces of an installation exist on the machine, makes some of them by hand and
 * deletes them again. Both observe() and the cleanup take their paths from places(), so a location
 * changed there changes for both. observe() reduces services, files and registry keys to the flags
 * of State, and PrintTo spells those out when a comparison fails. Restore runs one cleanup in its
 * constructor and again in its destructor, so it has to be created before the test puts anything
 * in place.
 */
#include "machine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "host/win/handles.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "support/process.h"

namespace tavrin::test {
namespace {

constexpr wchar_t uninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin";
constexpr wchar_t explorerClassKey[] =
    L"Software\\Classes\\CLSID\\{0FDE6CCE-F051-4CBF-B5C3-CFD26811A123}";
// Ends in the same class id as explorerClassKey; the namespace entry refers to the class by that
// id, so the two must change together.
constexpr wchar_t explorerNamespaceKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\NetworkNeighborhood\\NameSpace\\"
    L"{0FDE6CCE-F051-4CBF-B5C3-CFD26811A123}";

// Gives an empty path when the variable is unset, because the call then returns 0. A result of the
// buffer's size or more is the length needed, not the length copied, and gives an empty path too.
std::filesystem::path env(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = ::GetEnvironmentVariableW(name, buffer, ARRAYSIZE(buffer));
  return std::wstring(buffer, n < ARRAYSIZE(buffer) ? n : 0);
}

// True only when the key can be opened for reading, so a key that denies access counts as absent.
bool keyExists(HKEY root, const wchar_t* path) {
  UniqueKey key;
  return ::RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The overload with an error code does not throw for a failed lookup; it returns false, and the
// path counts as absent.
bool present(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The size is in bytes and includes the terminator: "Tavrin" is stored as (6 + 1) * 2 = 14 bytes.
// A null `name` sets the key's default value.
void setText(HKEY key, const wchar_t* name, const std::wstring& text) {
  ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void removeEverything() {
  removeProductRegistrations();
  const Places p = places();
  std::error_code ignored;
  // remove_all treats a missing path as nothing to do, and other errors are dropped, so one path
  // that cannot be deleted does not keep the rest from being tried.
  for (const auto& path : {p.root, p.data, p.tunnel, p.shortcut}) {
    std::filesystem::remove_all(path, ignored);
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, explorerNamespaceKey);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, explorerClassKey);
  removeSampleWireguard();
  // The stand-in's record of its calls is no file of the package.
  std::filesystem::remove_all(p.wireguard.parent_path(), ignored);
}

}  // namespace

Places places() {
  Places p;
  p.programFiles = env(L"ProgramFiles");
  p.root = p.programFiles / L"Tavrin";
  p.data = env(L"ProgramData") / L"Tavrin";
  p.tunnel = env(L"ProgramData") / L"TavrinTunnel";
  p.shortcut =
      env(L"ProgramData") / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Tavrin.lnk";
  // This is the program file, while the other product paths are directories or the shortcut; the
  // cleanup goes through parent_path() to reach its directory.
  p.wireguard = p.programFiles / L"WireGuard" / L"wireguard.exe";
  return p;
}

State observe() {
  const Places p = places();
  State s;
  // Every state other than 0 counts, so the flag does not tell which state the service is in.
  s.agent = serviceState(L"TavrinAgent") != 0;
  s.frp = serviceState(L"TavrinFrp") != 0;
  s.root = present(p.root);
  s.tunnel = present(p.tunnel);
  s.data = present(p.data);
  s.shortcut = present(p.shortcut);
  s.uninstallKey = keyExists(HKEY_LOCAL_MACHINE, uninstallKey);
  s.explorerClass = keyExists(HKEY_CURRENT_USER, explorerClassKey);
  s.explorerNamespace = keyExists(HKEY_CURRENT_USER, explorerNamespaceKey);
  s.wireguard = present(p.wireguard);
  return s;
}

void PrintTo(const State& s, std::ostream* out) {
  const std::pair<const char*, bool> fields[] = {{"agent", s.agent},
                                                 {"frp", s.frp},
                                                 {"root", s.root},
                                                 {"tunnel", s.tunnel},
                                                 {"data", s.data},
                                                 {"shortcut", s.shortcut},
                                                 {"uninstallKey", s.uninstallKey},
                                                 {"explorerClass", s.explorerClass},
                                                 {"explorerNamespace", s.explorerNamespace},
                                                 {"wireguard", s.wireguard}};
  *out << "{";
  // Absent parts get a "!", as in "{ agent !frp root ... }". Inside the loop the binding `present`
  // hides the function of that name.
  for (const auto& [name, present] : fields) *out << " " << (present ? "" : "!") << name;
  *out << " }";
}

void createMarkedExplorerEntry() {
  UniqueKey key, sub, ns;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, explorerClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    key.put(), nullptr);
  setText(key.get(), L"TavrinOwned", L"1");
  // The null name writes the default value, beside the marker and not over it.
  setText(key.get(), nullptr, L"Tavrin");
  ::RegCreateKeyExW(key.get(), L"DefaultIcon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(),
                    nullptr);
  setText(sub.get(), nullptr, L"Tavrin.exe,0");
  ::RegCreateKeyExW(HKEY_CURRENT_USER, explorerNamespaceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    ns.put(), nullptr);
  setText(ns.get(), nullptr, L"Tavrin");
}

// The content is no real link; observe() only asks whether the file exists.
void createShortcut() { writeFile(places().shortcut, "shortcut"); }

// RegGetValueW refuses types other than the one asked for and ensures the terminator, so the
// buffer can be returned as a string. A value too long for the buffer gives an empty result, like
// a missing one.
std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
  wchar_t buffer[4096];
  DWORD size = sizeof(buffer);
  if (::RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != 0) return {};
  return buffer;
}

// The member `pending_` is constructed before this body runs, so it exists before the cleanup
// touches anything.
Restore::Restore() { removeEverything(); }

// The body runs before `pending_` is destroyed, so the scheduled deletions are put back after the
// cleanup and not before it.
Restore::~Restore() { removeEverything(); }

}  // namespace tavrin::test
