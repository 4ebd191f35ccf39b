#include "removal/uninstall.h"

namespace tavrin {

Status uninstall(bool) { return fail("uninstall is not available yet"); }

}  // namespace tavrin
