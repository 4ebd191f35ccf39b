// The install direction: brings the machine to a complete installation of
// this release.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/result.h"
#include "host/files/self_image.h"

namespace tavrin {

struct Installed {
  // The data directory was the product's before this run and kept: an
  // update, with the device's identity of before.
  bool dataKept = false;
};

// `owner` is the owner SID text exactly as the entry received or derived it;
// `self` is the program's own file, held since the start, from which the
// installed setup copy is written. `notes` receives what the run's record
// should say beyond its outcome (whether the agent was started again after
// a failure, a value left out). `progress` hears how far the install has
// come.
Result<Installed> install(std::string_view owner, const SelfImage& self,
                          std::vector<std::string>& notes, const Progress& progress = {});

}  // namespace tavrin
