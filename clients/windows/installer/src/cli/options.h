// The four options of the setup program and what a command line asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrin {

struct Options {
  bool uninstall = false;  // run the uninstall action instead of the install action
  bool purge = false;      // the uninstall action also erases the data directory
  bool silent = false;     // no dialog at all
  std::string ownerSid;    // for an install; empty: the user of the process token
};

struct ParsedOptions {
  Options options;
  bool help = false;  // -h or -help: the caller shows the usage listing and stops
};

// Parses the arguments that follow the program name. Every argument is an
// option or the value of -owner-sid; "--" ends the options and must be the
// last argument. A failure's text is the diagnostic line, without its line
// feed.
Result<ParsedOptions> parseOptions(const std::vector<std::string>& args);

// "Usage of <program>:" and two lines per option, by name.
std::string usage(std::string_view program);

// What a whole process command line asks for.
struct Request {
  Options options;
  // Set when the process ends before any action, with `diagnostics` written
  // to standard error: 0 for help, 2 for a command line that cannot be parsed.
  std::optional<int> exitStatus;
  std::string diagnostics;
  // Some argument names -silent, whatever its value and whether or not the
  // line could be parsed: nothing may then wait for a person.
  bool silentNamed = false;
};

// Whether any of `args` is -silent, with one or two dashes, with or without
// a value.
bool namesSilent(const std::vector<std::string>& args);

Request readCommandLine(std::string_view commandLine);

}  // namespace tavrin
