// The built setup program as Windows sees it: headers, imports, resources.
#include <gtest/gtest.h>
#include <windows.h>
#include <imagehlp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "support/process.h"

namespace tavrin {
namespace {

// The file's bytes as they lie on disk, not as the loader maps them. `nt` points into `bytes`, so
// a copied Image would still point into the buffer of its source. loadImage() returns a temporary
// that is built directly in the caller's variable, which keeps the pointer right.
struct Image {
  std::string bytes;
  const IMAGE_NT_HEADERS64* nt = nullptr;

  explicit Image(std::string b) : bytes(std::move(b)) {
    // The DOS header at offset 0 gives, in e_lfanew, the file offset of the NT headers.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  }
  // The file offset of a relative virtual address.
  const char* at(DWORD rva) const {
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
      // Sections lie at different places in memory and in the file. With VirtualAddress 0x1000 and
      // PointerToRawData 0x400, address 0x1010 is found at file offset 0x410.
      if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->Misc.VirtualSize)
        return bytes.data() + s->PointerToRawData + (rva - s->VirtualAddress);
    }
    // The address lies in no section; that includes addresses within the headers.
    return nullptr;
  }
};

Image loadImage() {
  const std::string bytes = test::readFile(test::setupExe());
  EXPECT_GT(bytes.size(), 1024u);
  return Image(bytes);
}

TEST(Image, HeadersSayGuiX64Windows10) {
  const Image image = loadImage();
  // ASSERT, because the fields below mean nothing if this is not a PE header.
  ASSERT_EQ(image.nt->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(image.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  const auto& opt = image.nt->OptionalHeader;
  EXPECT_EQ(opt.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(opt.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(opt.MajorOperatingSystemVersion, 10);
  EXPECT_EQ(opt.MinorOperatingSystemVersion, 0);
  // Windows refuses to start a program whose subsystem version is above its own, so 10.0 shuts out
  // older systems.
  EXPECT_EQ(opt.MajorSubsystemVersion, 10);
  EXPECT_EQ(opt.MinorSubsystemVersion, 0);
}

// The checksum in the headers is the one of the file as it is, by the
// system's own reckoning.
TEST(Image, ChecksumIsTheFiles) {
  DWORD stored = 0, computed = 0;
  ASSERT_EQ(::MapFileAndCheckSumW(test::setupExe().c_str(), &stored, &computed), CHECKSUM_SUCCESS);
  // A checksum that was never filled in reads 0.
  EXPECT_NE(stored, 0u);
  EXPECT_EQ(stored, computed);
}

TEST(Image, ImportsOnlyDllsThatWindowsLoadsFromItsSystemDirectory) {
  // Windows' known DLLs: the loader maps them from the system directory
  // whatever the search order, so no copy beside the program can stand in.
  const std::set<std::string> known = {"advapi32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
                                       "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "shell32.dll",
                                       "user32.dll",   "ws2_32.dll",   "rpcrt4.dll"};
  const Image image = loadImage();
  const auto& dir = image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.at(dir.VirtualAddress));
  std::vector<std::string> names;
  // The import table has no count; a zeroed descriptor ends it.
  for (; desc->Name != 0; ++desc) {
    // The descriptor holds the address of a NUL-terminated name, not the name itself.
    std::string name = image.at(desc->Name);
    // Import tables spell DLL names in any case, while `known` is in lower case. The unsigned char
    // parameter keeps tolower from getting a negative value.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.push_back(name);
  }
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_TRUE(known.contains(name)) << name;
  // Delay-loaded DLLs are listed in a directory of their own, which the loop above does not see.
  EXPECT_EQ(image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress, 0u);
}

TEST(Image, CarriesNothingOfTheTimeOrPlaceOfItsBuild) {
  const Image image = loadImage();
  EXPECT_EQ(image.nt->FileHeader.TimeDateStamp, 0u);
  EXPECT_EQ(image.nt->FileHeader.PointerToSymbolTable, 0u);
  EXPECT_EQ(image.nt->FileHeader.NumberOfSymbols, 0u);
  EXPECT_EQ(image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].VirtualAddress, 0u);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(image.nt);
  for (WORD i = 0; i < image.nt->FileHeader.NumberOfSections; ++i, ++section) {
    // A section name that fills all eight bytes has no NUL behind it, so the length is capped.
    const std::string name(reinterpret_cast<const char*>(section->Name),
                           strnlen(reinterpret_cast<const char*>(section->Name), IMAGE_SIZEOF_SHORT_NAME));
    // rfind with position 0 can match only at the start, so this refuses names that begin with
    // ".debug".
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    EXPECT_NE(name.front(), '/') << "a long section name lives in the symbol table";
  }
  // Every directory of the resource tree has its own time stamp field.
  const auto& rsrc = image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
  ASSERT_NE(rsrc.VirtualAddress, 0u);
  const char* root = image.at(rsrc.VirtualAddress);
  // Directories still to be visited. The tree is walked with this list instead of recursion, and
  // the order does not matter.
  std::vector<const IMAGE_RESOURCE_DIRECTORY*> pending{
      reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root)};
  while (!pending.empty()) {
    const IMAGE_RESOURCE_DIRECTORY* dir = pending.back();
    pending.pop_back();
    EXPECT_EQ(dir->TimeDateStamp, 0u);
    // The entries follow their directory header directly, the named ones before those with ids, so
    // one loop over the sum covers both.
    const auto* entry = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(dir + 1);
    for (int i = 0; i < dir->NumberOfNamedEntries + dir->NumberOfIdEntries; ++i, ++entry) {
      // Offsets count from the root of the resource section, not from the directory that holds the
      // entry. Other entries lead to data, which has no time stamp.
      if (entry->DataIsDirectory)
        pending.push_back(reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(root + entry->OffsetToDirectory));
    }
  }
}

// Loads the setup program as data only, so none of its code runs and its imports are not resolved.
// Tests check `module` first, since a failed load leaves it empty.
struct Resources {
  UniqueModule module{::LoadLibraryExW(test::setupExe().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE)};

  // The callback is a plain function pointer, so the lambda cannot capture; the vector travels
  // through the LONG_PTR argument instead.
  std::vector<WORD> languages(LPCWSTR type, LPCWSTR name) const {
    std::vector<WORD> out;
    ::EnumResourceLanguagesW(
        module.get(), type, name,
        [](HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR p) -> BOOL {
          reinterpret_cast<std::vector<WORD>*>(p)->push_back(lang);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&out));
    return out;
  }
  // Gives an empty list when the program has no resource of this type. A resource named by a
  // string is listed as ~0, which no 16-bit id can equal, so it cannot go unnoticed in a
  // comparison.
  std::vector<ULONG_PTR> ids(LPCWSTR type) const {
    std::vector<ULONG_PTR> out;
    ::EnumResourceNamesW(
        module.get(), type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
          reinterpret_cast<std::vector<ULONG_PTR>*>(p)->push_back(
              IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR(0));
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&out));
    return out;
  }
  // Looks the resource up under language 1033, US English, and returns a copy, or an empty string
  // when it is not found. The explicit size keeps NUL bytes within binary data.
  std::string data(LPCWSTR type, LPCWSTR name) const {
    HRSRC r = ::FindResourceExW(module.get(), type, name, 1033);
    if (!r) return {};
    HGLOBAL g = ::LoadResource(module.get(), r);
    return std::string(static_cast<const char*>(::LockResource(g)), ::SizeofResource(module.get(), r));
  }
};

TEST(Image, NoVersionResource) {
  Resources res;
  ASSERT_TRUE(res.module);
  EXPECT_TRUE(res.ids(RT_VERSION).empty());
}

TEST(Image, ManifestIsResourceOneInEnglishWithExactlyTheRequiredElements) {
  Resources res;
  ASSERT_TRUE(res.module);
  EXPECT_EQ(res.ids(RT_MANIFEST), std::vector<ULONG_PTR>{1});
  EXPECT_EQ(res.languages(RT_MANIFEST, MAKEINTRESOURCEW(1)), std::vector<WORD>{1033});
  const std::string xml = res.data(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(xml.empty());
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
  const char* required[] = {
      "<assemblyIdentity name=\"Tavrin.Setup\" version=\"0.1.0.0\" processorArchitecture=\"amd64\" type=\"win32\"/>",
      "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"amd64\" "
      "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
  };
  // The manifest is searched as plain text, so spacing and attribute order count as well.
  for (const char* element : required) EXPECT_NE(xml.find(element), std::string::npos) << element;
  // Elements that must not be there.
  for (const char* absent : {"dpiAware", "dpiAwareness", "longPathAware", "maxversiontested"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
  // One supportedOS entry, one dependency.
  EXPECT_EQ(xml.find("<supportedOS", xml.find("<supportedOS") + 1), std::string::npos);
  // The second search starts one past the first match. With no match at all, npos + 1 wraps to 0
  // and nothing is found again, so this only bounds the number at one.
  EXPECT_EQ(xml.find("<dependency>", xml.find("<dependency>") + 1), std::string::npos);
}

TEST(Image, IconGroupTwoHoldsSevenPngImagesThreeToNine) {
  Resources res;
  ASSERT_TRUE(res.module);
  EXPECT_EQ(res.ids(RT_GROUP_ICON), std::vector<ULONG_PTR>{2});
  EXPECT_EQ(res.languages(RT_GROUP_ICON, MAKEINTRESOURCEW(2)), std::vector<WORD>{1033});
  EXPECT_EQ(res.ids(RT_ICON), (std::vector<ULONG_PTR>{3, 4, 5, 6, 7, 8, 9}));

  const std::string group = res.data(RT_GROUP_ICON, MAKEINTRESOURCEW(2));
  // A header of 6 bytes and seven entries of 14 make 104.
  ASSERT_EQ(group.size(), 6u + 7u * 14u);
  WORD header[3];
  std::memcpy(header, group.data(), 6);
  // The header's words are a reserved 0, the type, 1 for icons, and the number of images.
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 1);
  EXPECT_EQ(header[2], 7);

  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    // Within an entry, width and height are bytes 0 and 1, the bit count is at 6, the data length
    // at 8 and the RT_ICON id at 12.
    const char* e = group.data() + 6 + 14 * i;
    const auto byte = [&](int k) { return static_cast<unsigned char>(e[k]); };
    WORD planes, bits, id;
    DWORD length;
    std::memcpy(&planes, e + 4, 2);
    std::memcpy(&bits, e + 6, 2);
    std::memcpy(&length, e + 8, 4);
    std::memcpy(&id, e + 12, 2);
    const int size = sizes[i];
    // Width and height have one byte each, so 256 is stored as 0, which is what 256 % 256 gives.
    EXPECT_EQ(byte(0), size % 256);
    EXPECT_EQ(byte(1), size % 256);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(id, 3 + i);
    EXPECT_EQ(res.languages(RT_ICON, MAKEINTRESOURCEW(id)), std::vector<WORD>{1033});

    const std::string png = res.data(RT_ICON, MAKEINTRESOURCEW(id));
    ASSERT_EQ(png.size(), length);
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so the fixed offsets read below, up
    // to 25, stay inside the data.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The chunk type comes after the signature and the chunk's four-byte length.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG numbers have the high byte first: 00 00 01 00 is 256. Going through unsigned char keeps
    // bytes from 0x80 up from being sign-extended.
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
             (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
             (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
             static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    // IHDR holds the width at offset 16 and the height at 20; both must agree with the size the
    // group entry promises.
    EXPECT_EQ(be32(16), static_cast<unsigned>(size));
    EXPECT_EQ(be32(20), static_cast<unsigned>(size));
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
  }
}

}  // namespace
}  // namespace tavrin
