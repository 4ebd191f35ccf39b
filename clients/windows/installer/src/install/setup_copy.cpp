#include "install/setup_copy.h"

#include "base/layout.h"
#include "base/paths.h"
#include "host/files/file_read.h"

namespace tavrin {
namespace {

DWORD WINAPI write(void* data) {
  SetupCopy& copy = *static_cast<SetupCopy*>(data);
  copy.written = writeReplacement(copy.source, copy.sourcePath, copy.target);
  return 0;
}

void wait(SetupCopy& copy) {
  if (copy.thread) ::WaitForSingleObject(copy.thread.get(), INFINITE);
  copy.thread.reset();
}

}  // namespace

SetupCopy::~SetupCopy() {
  wait(*this);
  if (written && *written) discard(**written);
}

std::unique_ptr<SetupCopy> startSetupCopy(const SelfImage& self, std::string_view root) {
  auto copy = std::make_unique<SetupCopy>();
  copy->target = joinPath({root, layout::setupCopy});
  if (sameFile(self.file.get(), copy->target)) return copy;
  copy->source = self.file.get();
  copy->sourcePath = self.path;
  copy->thread.reset(::CreateThread(nullptr, 0, write, copy.get(), 0, nullptr));
  if (!copy->thread) write(copy.get());
  return copy;
}

Status finishSetupCopy(SetupCopy& copy) {
  wait(copy);
  if (!copy.written) return success();
  if (!*copy.written) return copy.written->error();
  return putInPlace(**copy.written);
}

}  // namespace tavrin
