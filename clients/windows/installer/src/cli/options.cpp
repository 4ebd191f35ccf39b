/*
 * Turns a raw command line into a Request. readCommandLine splits it, sets the program name aside,
 * scans for -silent and then parses; a parse failure becomes exit status 2 with the usage listing,
 * help becomes status 0. One table of options drives the lookup, the parsing and the listing.
 */
#include "cli/options.h"

#include <array>
#include <utility>

#include "cli/command_line.h"
#include "cli/quoted.h"

namespace tavrin {
namespace {

// Each row sets exactly one of `flag` and `text`. parseOptions takes a null `flag` to mean that
// `text` is set and dereferences it, so a row with both null must not be added.
struct Option {
  std::string_view name;
  std::string_view help;
  bool Options::* flag;         // a boolean option
  std::string Options::* text;  // the string option
};

// In the order of the usage listing, which is by name.
constexpr std::array<Option, 4> options{{
    {"owner-sid", "interactive user's SID", nullptr, &Options::ownerSid},
    {"purge", "erase local encrypted identities", &Options::purge, nullptr},
    {"silent", "no completion dialog", &Options::silent, nullptr},
    {"uninstall", "uninstall Tavrin services", &Options::uninstall, nullptr},
}};

const Option* find(std::string_view name) {
  for (const Option& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Only these exact spellings count; "yes" or "tRUE" gives no value, which parseOptions reports as
// an error.
std::optional<bool> parseBool(std::string_view value) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (value == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (value == f) return false;
  }
  return std::nullopt;
}

}  // namespace

// Stops at the first error. A repeated option overwrites the earlier value, so the last one wins.
Result<ParsedOptions> parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A word, a slash switch or an empty argument could be meant as
    // something else ("/S", "/?"): refused rather than ignored.
    if (arg.size() < 2 || arg[0] != '-') return fail("unexpected argument " + quoted(arg));
    if (arg == "--") {
      if (i + 1 < args.size()) return fail("unexpected argument " + quoted(args[i + 1]));
      break;
    }

    std::string_view name(arg);
    // One and two dashes mean the same; a third is still in `name` and is refused below.
    name.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);

    std::optional<std::string_view> value;
    // Splits at the first equals sign, so a value may contain others: "owner-sid=a=b" gives "a=b".
    // Both views point into args[i], which outlives them.
    if (const std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    const Option* option = find(name);
    if (option == nullptr) {
      // Returns at once: arguments after the help option are not checked, but an error before it
      // has already won.
      if (name == "h" || name == "help") {
        parsed.help = true;
        return parsed;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }

    if (option->flag != nullptr) {
      // A boolean takes a value only after an equals sign. In "-silent false" the second word
      // becomes the next argument and is refused as unexpected.
      const std::optional<bool> set = value ? parseBool(*value) : std::optional<bool>(true);
      if (!set) {
        return fail("invalid boolean value " + quoted(*value) + " for -" + std::string(name) +
                    ": parse error");
      }
      parsed.options.*option->flag = *set;
    } else {
      // A value that looks like an option is one whose own value went
      // missing, as with "-owner-sid %OWNER% -silent" and an empty variable.
      const std::optional<std::string_view> given =
          value ? value : i + 1 < args.size() ? std::optional<std::string_view>(args[++i])
                                              : std::nullopt;
      // The dash test covers both "-owner-sid -silent" and "-owner-sid=-silent". An empty value
      // passes and leaves ownerSid empty, the same as not giving the option.
      if (!given || given->starts_with('-')) {
        return fail("flag needs an argument: -" + std::string(name));
      }
      parsed.options.*option->text = *given;
    }
  }
  return parsed;
}

std::string usage(std::string_view program) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const Option& o : options) {
    out.append("  -").append(o.name);
    if (o.text != nullptr) out.append(" string");
    out.append("\n    \t").append(o.help).append("\n");
  }
  return out;
}

// A plain scan that knows nothing of option values or of "--", so it works on lines parseOptions
// refuses. "-silent=false" also counts.
bool namesSilent(const std::vector<std::string>& args) {
  for (std::string_view arg : args) {
    if (!arg.starts_with('-')) continue;
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    if (arg == "silent" || arg.starts_with("silent=")) return true;
  }
  return false;
}

Request readCommandLine(std::string_view commandLine) {
  std::vector<std::string> args = splitCommandLine(commandLine);
  const std::string program = args.empty() ? std::string() : args.front();
  // An empty command line has no program name to drop, and erasing from an empty vector would be
  // undefined.
  if (!args.empty()) args.erase(args.begin());

  Request request;
  // Set before parsing so that it also holds when parsing fails.
  request.silentNamed = namesSilent(args);
  Result<ParsedOptions> parsed = parseOptions(args);
  if (!parsed) {
    request.exitStatus = 2;
    request.diagnostics = parsed.error().text + "\n" + usage(program);
  } else if (parsed->help) {
    request.exitStatus = 0;
    request.diagnostics = usage(program);
  } else {
    request.options = std::move(parsed->options);
  }
  return request;
}

}  // namespace tavrin
