// A setup program started from a folder that holds other files (a downloads
// folder, say) must never load a DLL from there. While the program shows a
// dialog, the test makes it load a DLL that exists only beside it, the way
// any library load inside the process would search, and looks at every
// module the process holds.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "support/expected.h"
#include "support/child.h"
#include "support/process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

const fs::path probe = L"tavrin_probe.dll";

std::vector<HMODULE> modulesOf(HANDLE process) {
  HMODULE modules[1024];
  DWORD bytes = 0;
  if (!::EnumProcessModulesEx(process, modules, sizeof modules, &bytes, LIST_MODULES_ALL)) {
    ADD_FAILURE() << "cannot list the modules of a process: " << ::GetLastError();
    return {};
  }
  return std::vector<HMODULE>(modules, modules + bytes / sizeof(HMODULE));
}

// The base address in process `id` of the module of this process that holds
// `address`.
char* baseInProcess(DWORD id, const void* address) {
  HMODULE here = nullptr;
  wchar_t name[MAX_PATH];
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &here) ||
      ::GetModuleBaseNameW(::GetCurrentProcess(), here, name, MAX_PATH) == 0) {
    return nullptr;
  }
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
  for (HMODULE module : modulesOf(process.get())) {
    wchar_t other[MAX_PATH];
    if (::GetModuleBaseNameW(process.get(), module, other, MAX_PATH) != 0 &&
        ::lstrcmpiW(name, other) == 0) {
      return reinterpret_cast<char*>(module);
    }
  }
  return nullptr;
}

// Makes process `id` call LoadLibraryW with `name` on a thread of its own:
// the search that every load by name inside that process makes.
void loadInto(DWORD id, const std::wstring& name) {
  const auto loadLibrary = reinterpret_cast<const char*>(&::LoadLibraryW);
  HMODULE here = nullptr;
  ASSERT_TRUE(::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(loadLibrary), &here));
  char* there = baseInProcess(id, loadLibrary);
  ASSERT_NE(there, nullptr);
  const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      there + (loadLibrary - reinterpret_cast<const char*>(here)));

  const UniqueHandle process(::OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                               PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                                               PROCESS_VM_READ,
                                           FALSE, id));
  ASSERT_TRUE(process);
  const std::size_t size = (name.size() + 1) * sizeof(wchar_t);
  void* text = ::VirtualAllocEx(process.get(), nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(::WriteProcessMemory(process.get(), text, name.c_str(), size, nullptr));
  const UniqueHandle thread(
      ::CreateRemoteThread(process.get(), nullptr, 0, start, text, 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(::WaitForSingleObject(thread.get(),
                                  static_cast<DWORD>(std::chrono::milliseconds(patience).count())),
            WAIT_OBJECT_0);
  ::VirtualFreeEx(process.get(), text, 0, MEM_RELEASE);
}

// The file names of the modules of process `id` that were loaded from `dir`.
std::vector<std::wstring> modulesFrom(DWORD id, const fs::path& dir) {
  std::vector<std::wstring> out;
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
  for (HMODULE module : modulesOf(process.get())) {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameExW(process.get(), module, path, MAX_PATH);
    const fs::path file(std::wstring(path, n));
    std::error_code ignored;
    if (fs::equivalent(file.parent_path(), dir, ignored)) out.push_back(file.filename().wstring());
  }
  return out;
}

struct Planting {
  fs::path program;
  std::wstring args;
  std::string caption;  // of the dialog the program shows
  // Names under which copies of the probe lie beside the program. Wine
  // prefers its own DLLs to a file of the same name found by the search; a
  // load order of native first makes it take the file, as Windows would.
  std::vector<std::wstring> planted;
  std::wstring inject;  // a name the program is made to load while its dialog is open
};

// Wine's load order for one program, kept in the registry for as long as
// this lives.
class LoadOrder {
 public:
  explicit LoadOrder(const std::wstring& program)
      : app_(L"Software\\Wine\\AppDefaults\\" + program) {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (app_ + L"\\DllOverrides").c_str(), 0, nullptr,
                                0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    overrides_.reset(key);
  }
  ~LoadOrder() {
    overrides_.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, app_.c_str());
  }
  LoadOrder(const LoadOrder&) = delete;
  LoadOrder& operator=(const LoadOrder&) = delete;

  void nativeFirst(const std::wstring& dll) const {
    const std::wstring order = L"native,builtin";
    EXPECT_EQ(::RegSetValueExW(overrides_.get(), dll.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(order.c_str()),
                               static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

 private:
  std::wstring app_;
  UniqueKey overrides_;
};

struct Observed {
  std::vector<std::wstring> marked;      // planted copies that were loaded
  std::vector<std::wstring> fromFolder;  // modules loaded from the folder
  std::uint32_t exitCode = 0;
};

// Copies the program into a fresh folder beside the planted probes, starts
// it there, looks at it while its dialog is open, closes the dialog, and
// collects the marks of every probe that was loaded.
Observed runBesideProbes(const Planting& run) {
  Observed seen;
  TempDir folder;
  const fs::path copy = folder.path() / run.program.filename();
  fs::copy_file(run.program, copy);
  const LoadOrder order(copy.filename().wstring());
  for (const std::wstring& name : run.planted) {
    fs::copy_file(buildDir() / probe, folder.path() / name);
    order.nativeFirst(fs::path(name).stem().wstring());
  }
  Child child(copy, L"\"" + copy.wstring() + L"\" " + run.args);
  if (!child.started()) {
    ADD_FAILURE() << "cannot start " << copy;
    return seen;
  }
  const HWND dialog = findWindow(child.id(), {run.caption}, patience);
  if (dialog != nullptr) {
    if (!run.inject.empty()) loadInto(child.id(), run.inject);
    seen.fromFolder = modulesFrom(child.id(), folder.path());
    for (const Control& c : controlsOf(dialog)) {
      if (c.className == L"Button") press(c.window);
    }
  } else {
    ADD_FAILURE() << "no dialog from " << copy;
  }
  const std::optional<Outcome> outcome = child.wait(patience);
  if (outcome) {
    seen.exitCode = outcome->exitCode;
  } else {
    ADD_FAILURE() << "still running after its dialog was closed: " << copy;
  }
  for (const fs::directory_entry& e : fs::directory_iterator(folder.path())) {
    if (e.path().extension() == L".loaded") seen.marked.push_back(e.path().stem().wstring());
  }
  return seen;
}

const std::vector<std::wstring> systemNames = {L"user32.dll", L"comctl32.dll"};

TEST(DllSearch, TheSetupProgramLoadsNothingFromTheFolderItRunsFrom) {
  // An owner SID text that is no SID is refused: the failure box.
  Planting run{setupExe(), L"-owner-sid no-sid", std::string(boxCaption), systemNames, probe};
  run.planted.push_back(probe);
  const Observed seen = runBesideProbes(run);
  EXPECT_EQ(seen.marked, std::vector<std::wstring>{});
  EXPECT_EQ(seen.fromFolder, std::vector<std::wstring>{L"Tavrin-Setup.exe"});
  EXPECT_EQ(seen.exitCode, 1u);
}

// The dialogs take user32 and comctl32 from the system directory on their
// own, also in a program that leaves the search as it is.
TEST(DllSearch, TheDialogsLoadTheirLibrariesFromTheSystemDirectory) {
  const std::pair<std::wstring, std::string> dialogs[] = {
      {L"message 41", std::string(boxCaption)},
      {L"completed 0", std::string(completionTitle)},
  };
  for (const auto& [args, caption] : dialogs) {
    const Observed seen = runBesideProbes(
        {buildDir() / L"show_dialog.exe", args, caption, systemNames, std::wstring()});
    EXPECT_EQ(seen.marked, std::vector<std::wstring>{}) << narrow(args);
    EXPECT_EQ(seen.fromFolder, std::vector<std::wstring>{L"show_dialog.exe"}) << narrow(args);
    EXPECT_EQ(seen.exitCode, 0u);
  }
}

// Without the restriction a load by name takes the planted copies: the
// tests above would see them.
TEST(DllSearch, AProgramThatKeepsTheDefaultSearchLoadsThePlantedCopies) {
  for (const std::wstring& name : {probe.wstring(), std::wstring(L"comctl32.dll")}) {
    const Observed seen = runBesideProbes(
        {buildDir() / L"show_dialog.exe", L"message 41", std::string(boxCaption), {name}, name});
    EXPECT_EQ(seen.marked, std::vector<std::wstring>{name});
    EXPECT_EQ(seen.fromFolder, (std::vector<std::wstring>{L"show_dialog.exe", name}));
    EXPECT_EQ(seen.exitCode, 0u);
  }
}

}  // namespace
}  // namespace tavrin::test
