// What an entry of the file system is, decided from its own attributes and
// reparse tag as read without following a link. Pure decisions, so that the
// cases Wine cannot produce (symbolic links, junctions) are tested too.
#pragma once

#include <cstdint>

namespace tavrin {

// Windows' values, spelled out: this code includes no Windows header.
inline constexpr std::uint32_t attributeReadonly = 0x1;            // FILE_ATTRIBUTE_READONLY
inline constexpr std::uint32_t attributeDirectory = 0x10;          // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t attributeReparsePoint = 0x400;      // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t reparseTagSymlink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
inline constexpr std::uint32_t reparseTagMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT

struct FileEntry {
  std::uint32_t attributes = 0;
  // Meaningful only with attributeReparsePoint.
  std::uint32_t reparseTag = 0;
};

// What a walk over a tree does with an entry it has opened.
enum class EntryKind {
  directory,  // entered
  link,       // acted on as the link itself, never entered
  file,       // anything else: acted on as it is
};

// Every reparse point counts as a link, whatever its tag: a name surrogate
// (symbolic link, junction) stands for another name, tag 0 is what Wine
// reports for a Unix symbolic link, and any other tag (cloud files,
// deduplication, projected folders, third parties) hands its opens to a
// filter's own code. None is entered; each is acted on as the entry itself.
// A directory is FILE_ATTRIBUTE_DIRECTORY without the reparse-point
// attribute. Everything else is a file.
EntryKind kindOf(const FileEntry& entry);

// kindOf(entry) == EntryKind::directory.
bool isDirectory(const FileEntry& entry);

// A symbolic link (to a file or a directory); a junction is not one.
bool isSymbolicLink(const FileEntry& entry);

}  // namespace tavrin
