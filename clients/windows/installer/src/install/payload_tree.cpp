#include "install/payload_tree.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr const wchar_t* resourceType = L"PAYLOAD";
constexpr WORD indexResource = 1;
constexpr WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

Result<std::string_view> resourceBytes(HMODULE module, WORD id) {
  HRSRC found = ::FindResourceExW(module, resourceType, MAKEINTRESOURCEW(id), neutral);
  if (!found) return lastError();
  HGLOBAL loaded = ::LoadResource(module, found);
  if (!loaded) return lastError();
  const void* data = ::LockResource(loaded);
  if (!data) return lastError();
  return std::string_view(static_cast<const char*>(data), ::SizeofResource(module, found));
}

// Takes the next blank-terminated field off `line`.
std::string_view field(std::string_view& line) {
  const std::size_t blank = std::min(line.find(' '), line.size());
  const std::string_view f = line.substr(0, blank);
  line.remove_prefix(std::min(blank + 1, line.size()));
  return f;
}

template <class T>
bool number(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// One index line: "<d|f> <content> <size> <path>".
bool parseNode(std::string_view line, PayloadNode& node) {
  const std::string_view kind = field(line), content = field(line), size = field(line);
  node.path = line;
  node.directory = kind == "d";
  return (kind == "d" || kind == "f") && number(content, node.content) && number(size, node.size) &&
         (line == "payload" || line.starts_with("payload/"));
}

std::vector<PayloadNode>::const_iterator lowerBound(const PayloadTree& tree, std::string_view path) {
  return std::lower_bound(tree.nodes.begin(), tree.nodes.end(), path,
                          [](const PayloadNode& n, std::string_view p) { return n.path < p; });
}

const PayloadNode* find(const PayloadTree& tree, std::string_view path) {
  const auto it = lowerBound(tree, path);
  return it != tree.nodes.end() && it->path == path ? &*it : nullptr;
}

PayloadEntry entryOf(const PayloadNode& node) {
  return {std::string(node.path.substr(node.path.rfind('/') + 1)), node.directory, node.size};
}

// The offset in the module's file of `at`, a byte of its image: in the
// section that holds it, as far from the section's start in the file as in
// memory.
std::optional<std::uint64_t> fileOffset(HMODULE module, std::string_view at) {
  // A module loaded as a resource has its low bits set; the image begins
  // at the handle without them.
  const auto handle = reinterpret_cast<ULONG_PTR>(module ? module : ::GetModuleHandleW(nullptr));
  const auto* base = reinterpret_cast<const BYTE*>(handle & ~ULONG_PTR{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const std::uint64_t rva = reinterpret_cast<const BYTE*>(at.data()) - base;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const std::uint64_t start = section->VirtualAddress, end = start + section->SizeOfRawData;
    if (rva >= start && rva + at.size() <= end) return section->PointerToRawData + (rva - start);
  }
  return std::nullopt;
}

Error notFound(std::string_view path) { return fileError("open", path, windowsError(ERROR_FILE_NOT_FOUND)); }

}  // namespace

Result<PayloadTree> loadPayloadTree(HMODULE module) {
  const Result<std::string_view> index = resourceBytes(module, indexResource);
  if (!index) return fileError("open", "payload index", index.error());
  PayloadTree tree{module, {}};
  std::string_view rest = *index;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return fail("damaged payload index");
    PayloadNode node;
    if (!parseNode(rest.substr(0, end), node)) return fail("damaged payload index");
    tree.nodes.push_back(node);
    rest.remove_prefix(end + 1);
  }
  if (!std::is_sorted(tree.nodes.begin(), tree.nodes.end(),
                      [](const PayloadNode& a, const PayloadNode& b) { return a.path < b.path; }))
    return fail("damaged payload index");
  return tree;
}

Result<PayloadEntry> lookupPayload(const PayloadTree& tree, std::string_view path) {
  const PayloadNode* node = find(tree, path);
  if (!node) return notFound(path);
  return entryOf(*node);
}

Result<std::vector<PayloadEntry>> listPayload(const PayloadTree& tree, std::string_view path) {
  const PayloadNode* node = find(tree, path);
  if (!node) return notFound(path);
  if (!node->directory) return fileError("list", path, fail("not a directory"));
  // Sorted by path, everything below a directory lies in one run: the paths
  // that begin with its path and a separator (not always right after the
  // directory itself: "a-b" and "a.txt" sort between "a" and "a/x"). Its own
  // entries are those without a further separator, already in name order.
  const std::string prefix = std::string(path) + "/";
  std::vector<PayloadEntry> entries;
  for (auto it = lowerBound(tree, prefix); it != tree.nodes.end() && it->path.starts_with(prefix); ++it) {
    if (it->path.find('/', prefix.size()) == std::string_view::npos) entries.push_back(entryOf(*it));
  }
  return entries;
}

Result<std::string_view> readPayload(const PayloadTree& tree, std::string_view path) {
  const PayloadNode* node = find(tree, path);
  if (!node) return notFound(path);
  if (node->directory) return fileError("read", path, fail("is a directory"));
  Result<std::string_view> bytes = resourceBytes(tree.module, node->content);
  if (!bytes) return fileError("read", path, bytes.error());
  return bytes;
}

Result<FileRange> locatePayload(const PayloadTree& tree, std::string_view path) {
  Result<std::string_view> bytes = readPayload(tree, path);
  if (!bytes) return std::move(bytes).error();
  const std::optional<std::uint64_t> offset = fileOffset(tree.module, *bytes);
  if (!offset) return fileError("read", path, fail("not in the module's file"));
  return FileRange{*offset, bytes->size()};
}

}  // namespace tavrin
