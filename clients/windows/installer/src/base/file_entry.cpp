#include "file_entry.h"

namespace tavrin {
namespace {

bool isReparsePoint(const FileEntry& entry) {
  return (entry.attributes & attributeReparsePoint) != 0;
}

}  // namespace

bool isDirectory(const FileEntry& entry) {
  if ((entry.attributes & attributeDirectory) == 0) return false;
  return !isReparsePoint(entry) || (entry.reparseTag & reparseTagNameSurrogate) == 0;
}

bool isSymbolicLink(const FileEntry& entry) {
  return isReparsePoint(entry) && entry.reparseTag == reparseTagSymlink;
}

}  // namespace tavrin
