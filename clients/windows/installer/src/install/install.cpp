#include "install/install.h"

namespace tavrin {

// The sequence lands step by step; until then an install changes nothing.
Status install(std::string_view) { return success(); }

}  // namespace tavrin
