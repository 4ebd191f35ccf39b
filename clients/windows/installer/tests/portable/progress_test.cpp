#include "base/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

struct Recorded {
  std::vector<std::uint32_t> values;
  Progress progress() {
    return {[this](std::uint32_t done) { values.push_back(done); }, {}};
  }
};

// Four steps: a plain one, a long one of weight 2 that reports its bytes,
// and another plain one.
TEST(StepMeter, StepsAndTheLongStepShareTheWholeByWeight) {
  Recorded r;
  StepMeter meter(r.progress(), 4);
  meter.step();
  const PartProgress bytes = meter.within(2);
  bytes(0, 1000);
  bytes(500, 1000);
  bytes(1000, 1000);
  meter.step(2);
  meter.step();
  EXPECT_EQ(r.values, (std::vector<std::uint32_t>{2500, 5000, 7500, 10000}));
}

TEST(StepMeter, NeverGoesBackNorPastTheEnd) {
  Recorded r;
  StepMeter meter(r.progress(), 2);
  const PartProgress part = meter.within(1);
  part(800, 1000);
  part(400, 1000);    // a late report of less: dropped
  part(5000, 1000);   // more than the whole: counted as the whole
  part(10, 0);        // nothing to count in: dropped
  meter.step();
  meter.step();
  meter.step();       // a step more than announced
  EXPECT_EQ(r.values, (std::vector<std::uint32_t>{4000, 5000, 10000}));
}

TEST(StepMeter, AnEmptyReceiverIsAllowed) {
  StepMeter meter({}, 3);
  meter.step();
  meter.within(1)(1, 2);
  meter.step(2);
}

TEST(Waiting, LinesForThePersonWatching) {
  const std::pair<std::string, std::string> cases[] = {
      {waitingForFile("Tavrin.exe"), "正在等待占用 Tavrin.exe 的进程退出…"},
      {waitingForFile("frpc.exe"), "正在等待占用 frpc.exe 的进程退出…"},
      {waitingForTool("msiexec.exe"), "正在等待 msiexec.exe 完成…"},
      {waitingForTool("powershell.exe"), "正在等待 powershell.exe 完成…"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tavrin
