// Second, deliberately plain implementations of the command-line rules that
// the fuzz targets compare the program's own against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/quoted.h"

namespace tavrin::fuzz {

// Blanks and tabs outside double quotes separate; a run of backslashes is
// literal unless a double quote follows, then each pair gives one backslash
// and an odd one makes the quote literal; a quote toggles the quoted
// section, except that inside it two quotes give one literal quote and end
// the section.
inline std::vector<std::string> referenceSplit(std::string_view s) {
  std::vector<std::string> args;
  std::string arg;
  bool inArg = false, quoted = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArg) args.push_back(arg);
      arg.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      std::size_t run = 0;
      while (i + run < s.size() && s[i + run] == '\\') ++run;
      if (i + run < s.size() && s[i + run] == '"') {
        arg.append(run / 2, '\\');
        if (run % 2 == 1) arg.push_back('"');
        i += run + run % 2;  // an even run leaves the quote to the next round
      } else {
        arg.append(run, '\\');
        i += run;
      }
    } else if (c == '"') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        arg.push_back('"');
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      arg.push_back(c);
      ++i;
    }
  }
  if (inArg) args.push_back(arg);
  return args;
}

struct ReferenceParse {
  std::string error;  // empty: parsed
  bool help = false;
  Options options;
};

// The option rules, spelled out one by one.
inline ReferenceParse referenceParse(const std::vector<std::string>& args) {
  ReferenceParse out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-' || arg == "-") {
      out.error = "unexpected argument " + quoted(arg);
      return out;
    }
    if (arg == "--") {
      if (i + 1 < args.size()) out.error = "unexpected argument " + quoted(args[i + 1]);
      return out;
    }
    const std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      out.error = "bad flag syntax: " + arg;
      return out;
    }
    const std::size_t eq = body.find('=', 1);
    const std::string name = body.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? body.substr(eq + 1) : "";

    if (name == "owner-sid") {
      std::string sid;
      if (hasValue) {
        sid = value;
      } else if (i + 1 < args.size()) {
        sid = args[++i];
      } else {
        out.error = "flag needs an argument: -owner-sid";
        return out;
      }
      if (!sid.empty() && sid[0] == '-') {
        out.error = "flag needs an argument: -owner-sid";
        return out;
      }
      out.options.ownerSid = sid;
      continue;
    }
    bool* flag = name == "uninstall" ? &out.options.uninstall
                 : name == "purge"   ? &out.options.purge
                 : name == "silent"  ? &out.options.silent
                                     : nullptr;
    if (flag == nullptr) {
      if (name == "h" || name == "help") {
        out.help = true;
      } else {
        out.error = "flag provided but not defined: -" + name;
      }
      return out;
    }
    if (!hasValue || value == "1" || value == "t" || value == "T" || value == "TRUE" ||
        value == "true" || value == "True") {
      *flag = true;
    } else if (value == "0" || value == "f" || value == "F" || value == "FALSE" ||
               value == "false" || value == "False") {
      *flag = false;
    } else {
      out.error = "invalid boolean value " + quoted(value) + " for -" + name + ": parse error";
      return out;
    }
  }
  return out;
}

inline bool sameOptions(const Options& a, const Options& b) {
  return a.uninstall == b.uninstall && a.purge == b.purge && a.silent == b.silent &&
         a.ownerSid == b.ownerSid;
}

}  // namespace tavrin::fuzz
