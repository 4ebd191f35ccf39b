#include "base/directory_security.h"

namespace tavrin {
namespace {

// Full control, as icacls calls F; every grant the directories are made with.
constexpr std::string_view grantees[] = {"SY", "BA"};

// One allow entry per grantee with full control (FA), and `flags`.
std::string fullControlEntries(std::string_view flags) {
  std::string sddl;
  for (std::string_view trustee : grantees)
    sddl.append("(A;").append(flags).append(";FA;;;").append(trustee).append(")");
  return sddl;
}

}  // namespace

std::string folderSecurity() {
  // "P": protected; OICI: inherited by files and sub-directories.
  return "O:BAD:P" + fullControlEntries("OICI");
}

std::string takenOverSecurity(bool directory) {
  // "AI" with ID entries: as Windows itself would have written the rules a
  // new entry inherits from the directory.
  return "O:BAD:AI" + fullControlEntries(directory ? "OICIID" : "ID");
}

Existing existingFolderDecision(std::string_view owner, std::string_view creator) {
  if (owner == localSystemSid || owner == administratorsSid) return Existing::use;
  if (!owner.empty() && owner == creator) return Existing::use;
  return Existing::moveAside;
}

TakeOver takeOverDecision(ProtectedFolder folder, std::string_view owner, const FileEntry& entry,
                          std::uint32_t links) {
  if (kindOf(entry) == EntryKind::link) return TakeOver::remove;
  if (kindOf(entry) == EntryKind::file && links != 1) return TakeOver::remove;
  if (owner == localSystemSid || owner == administratorsSid) return TakeOver::keep;
  if (folder == ProtectedFolder::tunnel && owner == localServiceSid &&
      kindOf(entry) == EntryKind::file)
    return TakeOver::keep;
  return TakeOver::takeOver;
}

std::string linkBelowText(const FileEntry& entry, std::uint32_t links, std::string_view target) {
  switch (kindOf(entry)) {
    case EntryKind::link:
      return "a link to " + std::string(target);
    case EntryKind::file:
      if (links != 1) return "a file with " + std::to_string(links) + " names";
      return "";
    case EntryKind::directory:
      return "";
  }
  return "";
}

}  // namespace tavrin
