// Prints, as JSON, what real PowerShell is to read and run (check.ps1):
//
//   scripts table          the program's own scripts, from its own builders,
//                          for a table of install folders chosen to break a
//                          badly quoted literal
//   scripts recorded DIR   the PowerShell command lines that the end-to-end
//                          tests under Wine recorded from the built program
//                          (one file each in DIR)
//
// Every script comes with the command line that starts it, split again by
// our splitter, so that the check sees what PowerShell receives as its
// arguments. Strings are written in ASCII, everything else as \u escapes of
// UTF-16, so no console encoding can change them on the way.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "base/quote.h"
#include "base/text.h"
#include "cli/command_line.h"

namespace {

using namespace tavrin;

std::string json(std::string_view text) {
  std::string out = "\"";
  for (const char16_t c : toUtf16(text)) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out.append(escape);
    }
  }
  out.push_back('"');
  return out;
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out.append(i ? "," : "").append(json(items[i]));
  return out + "]";
}

// The command line and its split, for one script or one recorded line.
std::string commandLineFields(const std::string& line) {
  return "\"commandLine\":" + json(line) + ",\"argv\":" + jsonList(splitCommandLine(line));
}

// How the runner starts PowerShell: the system copy, the four arguments.
std::string powershellCommandLine(const std::string& script) {
  return joinCommandLine({"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                          "-NoProfile", "-NonInteractive", "-Command", script});
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(text);
  return out;
}

// ProgramFiles values; the install folder is `Tavrin` below each, joined as
// install joins it.
std::vector<std::pair<std::string, std::string>> folders() {
  const std::pair<std::string_view, std::string_view> quotes[] = {
      {"apostrophe", "'"},
      {"left-single-quotation-mark", "\xE2\x80\x98"},
      {"right-single-quotation-mark", "\xE2\x80\x99"},
      {"single-low-9-quotation-mark", "\xE2\x80\x9A"},
      {"single-high-reversed-9-quotation-mark", "\xE2\x80\x9B"},
  };
  std::vector<std::pair<std::string, std::string>> table = {
      {"plain", "C:\\Programs"},
      {"blanks", "C:\\Program Files  (x86)\\ My Apps "},
  };
  std::string mixed;
  for (const auto& [name, quote] : quotes) {
    table.emplace_back(std::string(name), "C:\\Apps\\O" + std::string(quote) + "Neil");
    table.emplace_back(std::string(name) + "-run", "C:\\Apps\\" + repeat(quote, 3) + "x" +
                                                        repeat(quote, 4));
    mixed.append(quote);
  }
  table.emplace_back("quotes-mixed", "C:\\Apps\\" + mixed + mixed);
  const std::pair<std::string, std::string> specials[] = {
      {"subexpression", "C:\\Apps\\$(Remove-Item -Recurse C:\\x)"},
      {"environment-variable", "C:\\Apps\\$env:windir"},
      {"backtick", "C:\\Apps\\a`nb`"},
      {"semicolon", "C:\\Apps\\a;exit 7;b"},
      {"double-quote", "C:\\Apps\\a\"$(exit 7)\"b"},
      {"pipe", "C:\\Apps\\a|Out-Null"},
      {"hash", "C:\\Apps\\#a #b"},
      {"closes-the-literal", "C:\\Apps\\'; Remove-Item -Recurse C:\\ ;'"},
      {"closes-the-literal-u2019", "C:\\Apps\\\xE2\x80\x99; Remove-Item -Recurse C:\\ ;\xE2\x80\x99"},
      {"non-ascii", "C:\\Programme\\Gr\xC3\xB6\xC3\x9F" "e \xC3\x9Cml\xC3\xA4ut \xE7\xA8\x8B\xE5\xBA\x8F "
                    "\xF0\x9F\x99\x82"},
      {"long", "C:\\" + repeat("A folder name that is long enough\\", 12)},
  };
  for (const auto& [name, value] : specials) table.emplace_back(name, value);
  return table;
}

int printTable() {
  std::string out = "{\"folders\":[";
  bool first = true;
  for (const auto& [name, programFiles] : folders()) {
    const std::string root = joinPath({programFiles, layout::installDirName});
    const std::pair<std::string_view, std::string> scripts[] = {
        {"client", clientCheckScript(root)},
        {"signature", signatureScript(joinPath({root, layout::wireguardMsi}))},
        {"firewall", firewallScript(joinPath({root, layout::agentExe}))},
        {"shortcut", shortcutScript(root)},
        {"uninstallFirewall", std::string(uninstallFirewallScript)},
    };
    out.append(first ? "" : ",").append("{\"name\":" + json(name) + ",\"root\":" + json(root) +
                                        ",\"scripts\":[");
    first = false;
    for (std::size_t i = 0; i < std::size(scripts); ++i) {
      const auto& [kind, script] = scripts[i];
      out.append(i ? "," : "")
          .append("{\"kind\":" + json(kind) + ",\"script\":" + json(script) + "," +
                  commandLineFields(powershellCommandLine(script)) + "}");
    }
    out.append("]}");
  }
  std::fputs((out + "]}\n").c_str(), stdout);
  return 0;
}

int printRecorded(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) {
    std::fprintf(stderr, "scripts: cannot list %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  std::string out = "{\"records\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    out.append(i ? "," : "")
        .append("{\"file\":" + json(files[i].filename().string()) + "," + commandLineFields(line) +
                "}");
  }
  std::fputs((out + "]}\n").c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "table") return printTable();
  if (args.size() == 2 && args[0] == "recorded") return printRecorded(args[1]);
  std::fputs("usage: scripts table | scripts recorded DIR\n", stderr);
  return 2;
}
