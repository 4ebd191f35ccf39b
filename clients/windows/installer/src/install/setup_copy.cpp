/*
 * Splits replacing the installed setup copy into a background write and a later, separate step
 * into place, both sharing one outcome.
 */
#include "install/setup_copy.h"

#include "base/layout.h"
#include "base/paths.h"

namespace tavrin {

SetupCopy::~SetupCopy() {
  if (!writing) return;
  if (Result<Replacement>& written = writing->outcome(); written) discard(*written);
}

std::unique_ptr<SetupCopy> startSetupCopy(const SelfImage& self, std::string_view root) {
  auto copy = std::make_unique<SetupCopy>();
  // The handle is only borrowed, so `self` must outlive the writing; the target path is the task's
  // own, as `root` is just a view.
  copy->writing.emplace([source = self.file.get(), sourcePath = self.path,
                         target = joinPath({root, layout::setupCopy})] {
    return writeReplacement(source, sourcePath, target);
  });
  return copy;
}

Status finishSetupCopy(SetupCopy& copy) {
  if (!copy.writing) return success();
  Result<Replacement>& written = copy.writing->outcome();
  if (!written) return written.error();
  return putInPlace(*written);
}

}  // namespace tavrin
