// How far a sequence has come, for the person watching it. A sequence that
// is given a Progress reports the share of its work done so far; a sequence
// given an empty one reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

// A whole sequence, in the units that Progress reports.
inline constexpr std::uint32_t progressEnd = 10000;

struct Progress {
  // Receives the work done so far, from 0 to progressEnd; the values never
  // go back.
  std::function<void(std::uint32_t done)> done;
  // Receives what the current step waits for, as a line for the person
  // watching (waitingForFile, waitingForTool), when the wait begins, and an
  // empty text when it has ended.
  std::function<void(std::string_view line)> waiting;

  void wait(std::string_view line) const {
    if (waiting) waiting(line);
  }
};

// A file of the installation that a process still holds open.
std::string waitingForFile(std::string_view name);
// A system tool that the step started and waits for.
std::string waitingForTool(std::string_view name);

// `run`, the run of the system tool `tool`, said to the person watching for
// as long as it lasts.
template <class Run>
auto waitedFor(const Progress& progress, std::string_view tool, Run run) {
  progress.wait(waitingForTool(tool));
  auto result = run();
  progress.wait({});
  return result;
}

// Work inside one step that counts in units of its own: `done` of `total`.
using PartProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// A sequence of steps that weigh `weight` in all (a plain step weighs 1, a
// long one more), reported to `report` as each ends and, for a long one,
// while it runs.
class StepMeter {
 public:
  StepMeter(Progress report, std::uint32_t weight);

  // The next step, of this weight, has ended.
  void step(std::uint32_t weight = 1);
  // The progress inside the next step, of this weight, before it ends.
  PartProgress within(std::uint32_t weight);

 private:
  void show(std::uint64_t units, std::uint64_t per);

  Progress report_;
  std::uint32_t weight_;
  std::uint32_t passed_ = 0;  // the weight of the steps that have ended
  std::uint32_t shown_ = 0;
};

}  // namespace tavrin
