// fake_tool_calls <dir>: prints the calls that the test tool recorded in the
// journal of <dir> (what TAVRIN_FAKE_TOOL_DIR named), one per line: the
// stand-in that ran, then the command line it received.
#include <cstdio>
#include <string>

#include "../support/fake_tool_records.h"
#include "host/win/wide.h"

namespace {

std::string readAll(const std::wstring& path) {
  std::string bytes;
  if (FILE* file = ::_wfopen(path.c_str(), L"rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string image;
  for (const auto& [key, value] : tavrin::test::parseFields(
           readAll(tavrin::wide(argv[1]) + L"\\journal"))) {
    if (key == "image") image = value.substr(value.find_last_of("\\/") + 1);
    if (key == "commandline") std::printf("[%s] %s\n", image.c_str(), value.c_str());
  }
  return 0;
}
