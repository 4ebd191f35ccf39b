// attach-resources IMAGE TREE [RES...]
//
// Gives the linked image IMAGE, which has no resources of its own yet, its
// resource section in one pass: the resources of the compiled resource
// scripts RES (manifest, icons) and the payload tree that embed-tree
// prepared in TREE (TREE/index as PAYLOAD 1, and each line "N<tab>path" of
// TREE/contents as PAYLOAD N, all language-neutral). The section is laid out
// here and appended as the image's last section; the headers and the image
// checksum are set, and IMAGE is replaced whole.
//
// The linker only ever sees the program's code: the payload's hundred
// megabytes are read once and written once, and summed for the checksum on
// the way, instead of being compiled into an object, read by the linker,
// written, and read back two bytes at a time for the checksum.
//
// Every byte of the result depends on the inputs' bytes alone. On any
// failure IMAGE is removed, so that a build never keeps a half-made program
// that looks up to date.
//
// A build tool that runs on the build machine (Linux), built there with its
// own compiler.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Offsets, addresses and sizes of an image are 32-bit.
std::uint32_t u32(std::uint64_t n) {
  if (n > 0xFFFFFFFFu) throw Refused("the image would be larger than 4 GB");
  return static_cast<std::uint32_t>(n);
}

std::uint32_t align(std::uint64_t n, std::uint32_t to) { return u32((n + to - 1) / to * to); }

template <class T>
T get(const Bytes& b, std::size_t at) {
  if (at + sizeof(T) > b.size()) throw Refused("cut short");
  T v;
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

template <class T>
void put(Bytes& b, std::size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

std::string errorText(const std::string& path) { return path + ": " + std::strerror(errno); }

Bytes readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Refused(errorText(path));
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Refused(errorText(path));
  return b;
}

// A type or name: a UTF-16 string, or (when that is empty) a number.
struct Key {
  std::u16string name;
  std::uint16_t id = 0;
  bool named() const { return !name.empty(); }
  bool operator==(const Key&) const = default;
};

// Named entries first, compared without regard to case as the loader's
// binary search compares them; then numbered ones in ascending order.
struct KeyOrder {
  static std::u16string upper(std::u16string s) {
    for (char16_t& c : s)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
  }
  bool operator()(const Key& a, const Key& b) const {
    if (a.named() != b.named()) return a.named();
    if (!a.named()) return a.id < b.id;
    const std::u16string x = upper(a.name), y = upper(b.name);
    return x != y ? x < y : a.name < b.name;
  }
};

// A resource's data: bytes at hand, or a file read while writing.
struct Data {
  Bytes bytes;
  std::string path;
  std::uint32_t size = 0;
};

using Languages = std::map<std::uint16_t, Data>;
using Names = std::map<Key, Languages, KeyOrder>;
using Types = std::map<Key, Names, KeyOrder>;

void add(Types& types, const Key& type, const Key& name, std::uint16_t language, Data data) {
  if (!types[type][name].emplace(language, std::move(data)).second)
    throw Refused("a resource given twice (same type, name and language)");
}

// --- Compiled resource scripts ---------------------------------------------

Key readKey(const Bytes& b, std::size_t& at) {
  if (get<std::uint16_t>(b, at) == 0xFFFF) {
    const std::uint16_t id = get<std::uint16_t>(b, at + 2);
    at += 4;
    return {{}, id};
  }
  Key key;
  for (char16_t c; (c = get<char16_t>(b, at)) != 0; at += 2) key.name.push_back(c);
  at += 2;
  if (!key.named()) throw Refused("an empty resource name");
  return key;
}

void readRes(const std::string& path, Types& types) {
  const Bytes b = readWhole(path);
  std::size_t at = 0;
  while (at + 8 <= b.size()) {
    const auto size = get<std::uint32_t>(b, at), header = get<std::uint32_t>(b, at + 4);
    std::size_t rest = at + 8;
    const Key type = readKey(b, rest), name = readKey(b, rest);
    rest = at + align(rest - at, 4);
    const auto language = get<std::uint16_t>(b, rest + 6);
    if (std::uint64_t{at} + header + size > b.size()) throw Refused(path + ": cut short");
    const auto body = b.begin() + static_cast<std::ptrdiff_t>(at + header);
    // The file opens with an empty entry that marks it as 32-bit.
    const bool marker = size == 0 && type == Key{} && name == Key{};
    if (!marker) add(types, type, name, language, {Bytes(body, body + size), {}, size});
    at += align(std::uint64_t{header} + size, 4);
  }
}

// --- The payload tree -------------------------------------------------------

constexpr std::uint16_t neutral = 0;

void readTree(const std::string& tree, Types& types) {
  const Key payload{u"PAYLOAD"};
  Bytes index = readWhole(tree + "/index");
  const auto size = static_cast<std::uint32_t>(index.size());
  add(types, payload, {{}, 1}, neutral, {std::move(index), {}, size});
  std::ifstream list(tree + "/contents");
  if (!list) throw Refused(errorText(tree + "/contents"));
  for (std::string line; std::getline(list, line);) {
    const std::size_t tab = line.find('\t');
    const std::string path = line.substr(tab + 1);
    struct stat st {};
    if (tab == std::string::npos || ::stat(path.c_str(), &st) != 0) throw Refused(errorText(path));
    if (st.st_size > 0xFFFFFFFF) throw Refused(path + ": larger than a resource can be");
    const auto id = static_cast<std::uint16_t>(std::stoul(line.substr(0, tab)));
    add(types, payload, {{}, id}, neutral, {{}, path, static_cast<std::uint32_t>(st.st_size)});
  }
}

// --- The section ------------------------------------------------------------

struct Section {
  Bytes head;  // the directories, the data entries and the names
  std::vector<std::pair<std::uint32_t, const Data*>> data;  // offset in the section
  std::uint32_t size = 0;
};

// Laid out as directories breadth first, then the data entries, the names,
// and the data, each piece of data at an 8-byte boundary. The data entries
// hold the data's address, so the layout needs the section's address `rva`.
Section layout(const Types& types, std::uint32_t rva) {
  struct Directory {
    std::vector<std::pair<Key, std::variant<std::size_t, const Data*>>> entries;
  };
  std::vector<Directory> directories(1);
  for (const auto& [type, names] : types) directories[0].entries.push_back({type, std::size_t{0}});
  // Each level's sub-directories follow all of the level before.
  std::vector<const Names*> typeNames;
  for (const auto& [type, names] : types) typeNames.push_back(&names);
  std::vector<const Languages*> nameLanguages;
  for (std::size_t t = 0; t < typeNames.size(); ++t) {
    std::get<0>(directories[0].entries[t].second) = directories.size();
    Directory d;
    for (const auto& [name, languages] : *typeNames[t]) {
      d.entries.push_back({name, std::size_t{0}});
      nameLanguages.push_back(&languages);
    }
    directories.push_back(std::move(d));
  }
  std::size_t n = 0;
  for (std::size_t t = 1; t <= typeNames.size(); ++t) {
    for (auto& entry : directories[t].entries) {
      entry.second = directories.size();
      Directory d;
      for (const auto& [language, data] : *nameLanguages[n++])
        d.entries.push_back({{{}, language}, &data});
      directories.push_back(std::move(d));
    }
  }

  std::uint64_t at = 0;
  std::vector<std::uint32_t> directoryAt;
  for (const Directory& d : directories) {
    directoryAt.push_back(u32(at));
    at += 16 + 8 * d.entries.size();
  }
  std::map<const Data*, std::uint32_t> entryAt;
  for (const Directory& d : directories)
    for (const auto& [key, value] : d.entries)
      if (value.index() == 1) {
        entryAt[std::get<1>(value)] = u32(at);
        at += 16;
      }
  std::map<std::u16string, std::uint32_t> nameAt;
  for (const Directory& d : directories)
    for (const auto& [key, value] : d.entries)
      if (key.named() && nameAt.emplace(key.name, u32(at)).second) at += 2 + 2 * key.name.size();

  Section s;
  s.head.resize(align(at, 8));
  at = s.head.size();
  for (const Directory& d : directories)
    for (const auto& [key, value] : d.entries)
      if (value.index() == 1) {
        const Data* data = std::get<1>(value);
        const std::uint32_t offset = u32(at);
        put<std::uint32_t>(s.head, entryAt[data], u32(std::uint64_t{rva} + offset));
        put<std::uint32_t>(s.head, entryAt[data] + 4, data->size);
        s.data.push_back({offset, data});
        at = align(at + data->size, 8);
      }
  s.size = u32(at);

  for (std::size_t i = 0; i < directories.size(); ++i) {
    const auto& entries = directories[i].entries;
    const auto named = static_cast<std::uint16_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.first.named(); }));
    // Characteristics, time stamp and version stay 0.
    put<std::uint16_t>(s.head, directoryAt[i] + 12, named);
    put<std::uint16_t>(s.head, directoryAt[i] + 14, static_cast<std::uint16_t>(entries.size() - named));
    for (std::size_t j = 0; j < entries.size(); ++j) {
      const auto& [key, value] = entries[j];
      const std::uint32_t name = key.named() ? 0x80000000u | nameAt[key.name] : key.id;
      const std::uint32_t target =
          value.index() == 0 ? 0x80000000u | directoryAt[std::get<0>(value)] : entryAt[std::get<1>(value)];
      put<std::uint32_t>(s.head, directoryAt[i] + 16 + 8 * j, name);
      put<std::uint32_t>(s.head, directoryAt[i] + 16 + 8 * j + 4, target);
    }
  }
  for (const auto& [name, offset] : nameAt) {
    put<std::uint16_t>(s.head, offset, static_cast<std::uint16_t>(name.size()));
    std::memcpy(s.head.data() + offset + 2, name.data(), 2 * name.size());
  }
  return s;
}

// --- Writing ----------------------------------------------------------------

// Writes pieces in order and sums the file's 16-bit little-endian words for
// the image checksum. Every piece starts at an even offset; an odd last
// byte counts as a word of its own.
struct Output {
  int fd = -1;
  std::string path;
  std::uint64_t length = 0, sum = 0;

  // Summed four bytes at a time: a 32-bit word leaves the same remainder
  // modulo 0xFFFF as its two 16-bit halves, and the sum is folded modulo
  // 0xFFFF in the end.
  void write(const std::uint8_t* p, std::size_t n) {
    if (length % 2) throw Refused("a piece at an odd offset");
    std::size_t i = 0;
    for (std::uint32_t w; i + 4 <= n; i += 4) {
      std::memcpy(&w, p + i, 4);
      sum += w;
    }
    for (; i + 1 < n; i += 2) sum += p[i] | (p[i + 1] << 8);
    if (i < n) sum += p[i];
    raw(p, n);
  }
  // Zeros add nothing to the sum.
  void zeros(std::uint64_t n) {
    static const std::uint8_t none[4096] = {};
    while (n > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof none));
      raw(none, piece);
      n -= piece;
    }
  }
  void raw(const std::uint8_t* p, std::size_t n) {
    length += n;
    while (n > 0) {
      const ssize_t done = ::write(fd, p, n);
      if (done <= 0) throw Refused(errorText(path));
      p += done;
      n -= static_cast<std::size_t>(done);
    }
  }
  // Read through one buffer rather than written from a mapping of the file:
  // the kernel's copies into and out of a small buffer cost less than
  // faulting a mapping in page by page.
  void file(const Data& data) {
    const int in = ::open(data.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Refused(errorText(data.path));
    static std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t left = data.size;
    try {
      struct stat st {};
      if (::fstat(in, &st) != 0 || st.st_size != data.size)
        throw Refused(data.path + ": changed while the resources were written");
      while (left > 0) {
        const ssize_t got = ::read(in, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (got < 0) throw Refused(errorText(data.path));
        if (got == 0) throw Refused(data.path + ": changed while the resources were written");
        write(buffer.data(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
      }
    } catch (...) {
      ::close(in);
      throw;
    }
    ::close(in);
  }
};

void attach(const std::string& imagePath, const std::string& tree, const std::vector<std::string>& res) {
  Bytes image = readWhole(imagePath);
  if (get<std::uint16_t>(image, 0) != 0x5A4D) throw Refused("not an image");
  const auto pe = get<std::uint32_t>(image, 0x3C);
  if (get<std::uint32_t>(image, pe) != 0x4550) throw Refused("not a PE image");
  const std::size_t header = pe + 4, optional = header + 20;
  const auto sections = get<std::uint16_t>(image, header + 2);
  const auto optionalSize = get<std::uint16_t>(image, header + 16);
  if (get<std::uint16_t>(image, optional) != 0x20B) throw Refused("not a 64-bit image");
  const auto sectionAlignment = get<std::uint32_t>(image, optional + 32);
  const auto fileAlignment = get<std::uint32_t>(image, optional + 36);
  const auto headersSize = get<std::uint32_t>(image, optional + 60);
  const std::size_t checksumAt = optional + 64, directories = optional + 112;
  const std::size_t resourceDirectory = directories + 2 * 8, securityDirectory = directories + 4 * 8;
  if (get<std::uint64_t>(image, resourceDirectory) != 0)
    throw Refused("the image has resources already; give them as compiled scripts");
  if (get<std::uint64_t>(image, securityDirectory) != 0) throw Refused("the image is signed already");

  const std::size_t table = optional + optionalSize;
  std::uint64_t endOfImage = headersSize, endOfSections = headersSize;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t s = table + 40 * i;
    const auto virtualSize = get<std::uint32_t>(image, s + 8), address = get<std::uint32_t>(image, s + 12);
    const auto rawSize = get<std::uint32_t>(image, s + 16), rawAt = get<std::uint32_t>(image, s + 20);
    endOfImage = std::max<std::uint64_t>(endOfImage, std::uint64_t{address} + std::max(virtualSize, rawSize));
    if (rawSize) endOfSections = std::max<std::uint64_t>(endOfSections, std::uint64_t{rawAt} + rawSize);
  }
  // An unstripped image keeps its symbol table (with the names of its long
  // section names) past its last section; it moves past the new one.
  const auto symbolsAt = get<std::uint32_t>(image, header + 8);
  if (endOfSections > image.size() || (symbolsAt ? symbolsAt < endOfSections : endOfSections != image.size()))
    throw Refused("the image has bytes past its last section");
  const Bytes symbols(image.begin() + static_cast<std::ptrdiff_t>(endOfSections), image.end());
  image.resize(endOfSections);
  const std::size_t added = table + 40 * sections;
  if (added + 40 > headersSize || std::any_of(image.begin() + static_cast<std::ptrdiff_t>(added),
                                              image.begin() + static_cast<std::ptrdiff_t>(added + 40),
                                              [](std::uint8_t b) { return b != 0; }))
    throw Refused("no room for one more section header");

  Types types;
  for (const std::string& path : res) readRes(path, types);
  readTree(tree, types);
  const std::uint32_t rva = align(endOfImage, sectionAlignment);
  const Section section = layout(types, rva);
  const std::uint32_t rawAt = align(image.size(), fileAlignment);
  const std::uint32_t rawSize = align(section.size, fileAlignment);

  const char name[8] = ".rsrc";
  std::memcpy(image.data() + added, name, 8);
  put<std::uint32_t>(image, added + 8, section.size);
  put<std::uint32_t>(image, added + 12, rva);
  put<std::uint32_t>(image, added + 16, rawSize);
  put<std::uint32_t>(image, added + 20, rawAt);
  put<std::uint32_t>(image, added + 36, 0x40000040);  // initialised data, readable
  put<std::uint16_t>(image, header + 2, static_cast<std::uint16_t>(sections + 1));
  if (!symbols.empty())
    put<std::uint32_t>(image, header + 8, u32(std::uint64_t{rawAt} + rawSize + symbolsAt - endOfSections));
  put<std::uint32_t>(image, optional + 8, get<std::uint32_t>(image, optional + 8) + rawSize);
  put<std::uint32_t>(image, optional + 56, align(std::uint64_t{rva} + section.size, sectionAlignment));
  put<std::uint32_t>(image, resourceDirectory, rva);
  put<std::uint32_t>(image, resourceDirectory + 4, section.size);
  put<std::uint32_t>(image, checksumAt, 0);

  Output out;
  out.path = imagePath + ".partial";
  out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (out.fd < 0) throw Refused(errorText(out.path));
  out.write(image.data(), image.size());
  out.zeros(rawAt - image.size());
  out.write(section.head.data(), section.head.size());
  for (const auto& [offset, data] : section.data) {
    out.zeros(rawAt + std::uint64_t{offset} - out.length);
    if (data->path.empty())
      out.write(data->bytes.data(), data->bytes.size());
    else
      out.file(*data);
  }
  out.zeros(std::uint64_t{rawAt} + rawSize - out.length);
  if (!symbols.empty()) out.write(symbols.data(), symbols.size());
  // The sum folded to 16 bits with end-around carry, plus the length.
  std::uint64_t sum = out.sum;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  const std::uint32_t checksum = static_cast<std::uint32_t>(sum + out.length);
  if (::pwrite(out.fd, &checksum, 4, static_cast<off_t>(checksumAt)) != 4 || ::close(out.fd) != 0)
    throw Refused(errorText(out.path));
  if (::rename(out.path.c_str(), imagePath.c_str()) != 0) throw Refused(errorText(imagePath));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: attach-resources IMAGE TREE [RES...]\n", stderr);
    return 2;
  }
  const std::string image = argv[1];
  try {
    attach(image, argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } catch (const std::exception& e) {
    ::unlink((image + ".partial").c_str());
    ::unlink(image.c_str());
    std::fprintf(stderr, "attach-resources: %s: %s\n", image.c_str(), e.what());
    return 1;
  }
  return 0;
}
