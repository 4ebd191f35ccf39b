#include "base/progress.h"

#include <algorithm>
#include <utility>

namespace tavrin {

std::string waitingForFile(std::string_view name) {
  return "正在等待占用 " + std::string(name) + " 的进程退出…";
}

std::string waitingForTool(std::string_view name) {
  return "正在等待 " + std::string(name) + " 完成…";
}

StepMeter::StepMeter(Progress report, std::uint32_t weight)
    : report_(std::move(report)), weight_(std::max<std::uint32_t>(weight, 1)) {}

void StepMeter::step(std::uint32_t weight) {
  passed_ = std::min(passed_ + weight, weight_);
  show(passed_, 1);
}

PartProgress StepMeter::within(std::uint32_t weight) {
  return [this, weight](std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    // passed_ + weight * done / total, in units of 1/total of a step.
    const std::uint64_t part = std::min(done, total) * std::min(weight, weight_ - passed_);
    show(passed_ * total + part, total);
  };
}

// `units` of 1/`per` of a step; a report that would go back is dropped.
void StepMeter::show(std::uint64_t units, std::uint64_t per) {
  const auto done = static_cast<std::uint32_t>(units * progressEnd / (per * weight_));
  if (done <= shown_) return;
  shown_ = done;
  if (report_.done) report_.done(done);
}

}  // namespace tavrin
