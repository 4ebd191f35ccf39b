// The installs that these tests start run the real sequence: they run on a
// throwaway machine, so that they leave nothing behind in the prefix that
// later test programs share.
#include <gtest/gtest.h>

#include <memory>

#include "support/machine.h"

namespace tavrin::test {
namespace {

class Sandbox : public ::testing::Environment {
 public:
  void SetUp() override { machine_ = std::make_unique<Machine>(); }
  void TearDown() override { machine_.reset(); }

 private:
  std::unique_ptr<Machine> machine_;
};

[[maybe_unused]] const auto* const sandbox = ::testing::AddGlobalTestEnvironment(new Sandbox);

}  // namespace
}  // namespace tavrin::test
