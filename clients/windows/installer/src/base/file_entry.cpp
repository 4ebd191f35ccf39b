/*
 * Classifies an entry from its attribute bits and reparse tag alone, without opening anything.
 */
#include "file_entry.h"

namespace tavrin {
namespace {

bool isReparsePoint(const FileEntry& entry) {
  return (entry.attributes & attributeReparsePoint) != 0;
}

}  // namespace

EntryKind kindOf(const FileEntry& entry) {
  // Tested before the directory bit, since a junction carries both: attributes 0x410 make a link,
  // not a directory.
  if (isReparsePoint(entry)) return EntryKind::link;
  if ((entry.attributes & attributeDirectory) != 0) return EntryKind::directory;
  return EntryKind::file;
}

bool isDirectory(const FileEntry& entry) { return kindOf(entry) == EntryKind::directory; }

bool isSymbolicLink(const FileEntry& entry) {
  return isReparsePoint(entry) && entry.reparseTag == reparseTagSymlink;
}

}  // namespace tavrin
