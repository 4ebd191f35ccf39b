// Where a file of the embedded tree goes. The index is made by our own
// build, but the program trusts no path in it to stay inside the install
// directory without checking.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// The path of the tree's file `path` ("payload/LICENSES/a.txt") relative to
// the install directory, with backslashes ("LICENSES\a.txt"). Empty when it
// cannot be formed or trusted: `path` does not begin with "payload/", an
// element below it is empty, "." or "..", or holds a backslash or a colon
// (which Windows would read as a separator, a drive or a stream), or the
// relative path begins with "..".
std::string payloadRelativePath(std::string_view path);

// Whether `target` lies below `root`, both cleaned as Windows paths.
bool liesBelow(std::string_view target, std::string_view root);

}  // namespace tavrin
