#include "fixtures.h"

#include <stdexcept>

#include "base/quote.h"
#include "host/wide.h"
#include "support/process.h"

namespace tavrin::test {

namespace fs = std::filesystem;

LoadedTree loadTree(const fs::path& module) {
  LoadedTree loaded;
  loaded.module.reset(::LoadLibraryExW(module.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
  if (!loaded.module) throw std::runtime_error("cannot load " + utf8(module));
  Result<PayloadTree> tree = loadPayloadTree(loaded.module.get());
  if (!tree) throw std::runtime_error(tree.error().text);
  loaded.tree = std::move(*tree);
  return loaded;
}

fs::path treeModule(const std::string& name) { return buildDir() / wide("tree_" + name + ".exe"); }

fs::path treeSource(const std::string& name) { return buildDir() / L"test-trees" / wide(name); }

fs::path samplePayload() { return buildDir() / L"sample-payload"; }

// The build passes the directory as the Unix path it is; Wine shows the
// Unix root as drive Z:.
fs::path programPayload() { return fs::path(L"Z:" + wide(TAVRIN_TEST_PAYLOAD_DIR)).make_preferred(); }

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[utf8(entry.path().lexically_relative(dir))] = readFile(entry.path());
  }
  return files;
}

std::set<std::string> directoriesBelow(const fs::path& dir) {
  std::set<std::string> dirs;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) dirs.insert(utf8(entry.path().lexically_relative(dir)));
  }
  return dirs;
}

std::vector<std::string> walkOrder(const PayloadTree& tree, const std::string& path) {
  std::vector<std::string> files;
  const Result<std::vector<PayloadEntry>> entries = listPayload(tree, path);
  if (!entries) throw std::runtime_error(entries.error().text);
  for (const PayloadEntry& entry : *entries) {
    const std::string child = path + "/" + entry.name;
    if (entry.directory) {
      for (std::string& file : walkOrder(tree, child)) files.push_back(std::move(file));
    } else {
      std::string relative = child.substr(std::string("payload/").size());
      for (char& c : relative) {
        if (c == '/') c = '\\';
      }
      files.push_back(relative);
    }
  }
  return files;
}

LockedFile::LockedFile(const fs::path& path) {
  static int counter = 0;
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  const std::wstring readyName = L"tavrin-lock-ready-" + tag, releaseName = L"tavrin-lock-release-" + tag;
  ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  release_.reset(::CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
  const fs::path tool = buildDir() / L"lock_file.exe";
  std::wstring commandLine =
      wide(joinCommandLine({utf8(tool), utf8(path), narrow(readyName), narrow(releaseName)}));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
    return;
  process_.reset(pi.hProcess);
  ::CloseHandle(pi.hThread);
  const HANDLE either[] = {ready_.get(), process_.get()};
  locked_ = ::WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
}

LockedFile::~LockedFile() {
  if (!process_) return;
  ::SetEvent(release_.get());
  ::WaitForSingleObject(process_.get(), 30000);
}

}  // namespace tavrin::test
