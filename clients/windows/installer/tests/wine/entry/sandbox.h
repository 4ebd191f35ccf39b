// Every install and uninstall that these tests start runs the real
// sequence, so each test gets a throwaway machine of its own: no test sees
// what another left behind, and a filter changes no outcome.
#pragma once

#include <gtest/gtest.h>

#include "support/machine.h"

namespace tavrin::test {

class OnAMachine : public ::testing::Test {
 protected:
  Machine machine;
};

}  // namespace tavrin::test
