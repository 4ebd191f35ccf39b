#include "base/directory_security.h"

#include <cstdint>
#include <initializer_list>

namespace tavrin {
namespace {

// The rights icacls calls F and M.
constexpr std::string_view fullControl = "FA";
constexpr std::string_view modify = "0x1301bf";  // read, write, execute and delete

struct Grant {
  std::string_view trustee;  // SDDL's alias of the SID
  std::string_view rights;
};

// "O:BA", then "D:P" (protected) and one allow entry per grant, each
// inherited by files (OI) and sub-directories (CI).
std::string protectedDirectory(std::initializer_list<Grant> grants) {
  std::string sddl = "O:BAD:P";
  for (const Grant& g : grants) {
    sddl.append("(A;OICI;").append(g.rights).append(";;;").append(g.trustee).append(")");
  }
  return sddl;
}

}  // namespace

std::string dataDirectorySecurity() {
  return protectedDirectory({{"SY", fullControl}, {"BA", fullControl}});
}

std::string tunnelDirectorySecurity() {
  return protectedDirectory({{"SY", fullControl}, {"BA", fullControl}, {"LS", modify}});
}

std::string takenOverSecurity() { return "O:BAD:"; }

TakeOver takeOverDecision(std::string_view owner, const FileEntry& entry) {
  if (kindOf(entry) == EntryKind::link) return TakeOver::remove;
  if (owner == localSystemSid || owner == administratorsSid) return TakeOver::keep;
  return TakeOver::takeOver;
}

}  // namespace tavrin
