// The install's directory steps run in this process against the machine's
// stand-in icacls, which records the environment it was started with: each
// check of a held directory leaves its name in a variable there, so the
// stand-in's journal shows which checks came before each of its runs. The
// stand-in also reports the privileges enabled in its own token.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/win/wide.h"
#include "install/directories.h"
#include "installed.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view checksVariable = "TAVRIN_TEST_CHECKS";

// The checks so far, by the directory's role, as the stand-in saw them.
std::string checksSeen(const FakeCall& call) {
  const std::vector<std::string> values = call.variable(checksVariable);
  return values.empty() ? "" : values.front().substr(checksVariable.size() + 1);
}

struct IcaclsRun {
  std::string directory;  // the role of the one icacls ran on
  std::string checksBefore;
  std::vector<std::string> privileges;
  bool operator==(const IcaclsRun&) const = default;
};

void PrintTo(const IcaclsRun& run, std::ostream* out) {
  *out << "{" << run.directory << ", checked before: \"" << run.checksBefore << "\", privileges:";
  for (const std::string& p : run.privileges) *out << " " << p;
  *out << "}";
}

// A first install, and an update over directories that hold the product's
// data: right after each icacls run the directory it ran on is checked
// through its hold, and every held directory is checked once more as the
// holds end; the data and tunnel directories are never empty meanwhile and
// are left as they were; no run starts with a privilege that passes over access rules
// enabled, although the update enables them while it sees to the data.
TEST(InstallDirectories, EachIsCheckedAfterItsIcaclsRunAndAsItsHoldEndsWithNoPrivilegeForAChild) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "first install");
    Machine machine;
    if (update) {
      writeFile(wide(machine.data + "\\identity.key"), "id");
      writeFile(wide(machine.tunnel + "\\wg-tavrin.conf"), "[Interface]\n");
    }
    const std::map<std::string, std::string> role = {
        {machine.root, "root"}, {machine.data, "data"}, {machine.tunnel, "tunnel"}};
    std::string checks;
    const ScopedEnv clean(checksVariable, std::nullopt);
    DirectoryHooks hooks;
    hooks.checked = [&](std::string_view path) {
      checks += (checks.empty() ? "" : " ") + role.at(std::string(path));
      ASSERT_TRUE(::SetEnvironmentVariableW(wide(checksVariable).c_str(), wide(checks).c_str()));
    };

    Result<InstallDirectories> dirs =
        prepareDirectories(machine.root, machine.data, machine.tunnel, hooks);
    ASSERT_TRUE(dirs) << dirs.error().text;
    std::vector<IcaclsRun> runs;
    for (const FakeCall& call : machine.tools.calls()) {
      ASSERT_EQ(call.tool(), "icacls.exe");
      ASSERT_GE(call.argv.size(), 2u);
      runs.push_back({role.at(call.argv[1]), checksSeen(call), call.enabledPrivileges});
    }
    // Each data directory is checked once its occupant is in, too.
    const std::vector<IcaclsRun> expected = {
        {"root", "data tunnel", {}},
        {"data", "data tunnel root", {}},
        {"tunnel", "data tunnel root data", {}},
        {"root", "data tunnel root data tunnel", {}},
    };
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(checks, "data tunnel root data tunnel root");
    // Neither data directory can be empty (and so become a link) while held.
    const fs::path occupants[] = {wide(machine.data + "\\Tavrin-Setup.inuse"),
                                  wide(machine.tunnel + "\\Tavrin-Setup.inuse")};
    for (const fs::path& occupant : occupants) EXPECT_TRUE(fs::exists(occupant));
    // Released as install releases them: the install directory first.
    ASSERT_TRUE(releaseInstallDirectory(*dirs, hooks));
    EXPECT_EQ(checks, "data tunnel root data tunnel root root");
    ASSERT_TRUE(releaseDirectories(*dirs, hooks));
    EXPECT_EQ(checks, "data tunnel root data tunnel root root data tunnel");
    for (const fs::path& occupant : occupants) EXPECT_FALSE(fs::exists(occupant));
    if (update) {
      EXPECT_EQ(readFile(wide(machine.data + "\\identity.key")), "id");
      EXPECT_EQ(readFile(wide(machine.tunnel + "\\wg-tavrin.conf")), "[Interface]\n");
    }
  }
}

// A power cut while an install held the directories leaves both occupants
// behind: the next run removes each as a name and makes its own, and what
// else the directories hold stays.
TEST(InstallDirectories, OccupantsThatAnInterruptedRunLeftAreReplaced) {
  Machine machine;
  writeFile(wide(machine.data + "\\identity.key"), "id");
  for (const std::string& dir : {machine.data, machine.tunnel})
    writeFile(wide(dir + "\\Tavrin-Setup.inuse"), "left behind");
  Result<InstallDirectories> dirs = prepareDirectories(machine.root, machine.data, machine.tunnel);
  ASSERT_TRUE(dirs) << dirs.error().text;
  for (const std::string& dir : {machine.data, machine.tunnel})
    EXPECT_EQ(fs::file_size(wide(dir + "\\Tavrin-Setup.inuse")), 0u) << dir;
  ASSERT_TRUE(releaseDirectories(*dirs));
  for (const std::string& dir : {machine.data, machine.tunnel})
    EXPECT_FALSE(fs::exists(wide(dir + "\\Tavrin-Setup.inuse"))) << dir;
  EXPECT_EQ(readFile(wide(machine.data + "\\identity.key")), "id");
}

// A folder at the occupant's name is nothing a run of the setup leaves: it
// stays, and the install ends naming it.
TEST(InstallDirectories, AFolderAtTheOccupantsNameEndsTheInstallNamingIt) {
  Machine machine;
  const std::string occupant = machine.tunnel + "\\Tavrin-Setup.inuse";
  fs::create_directories(wide(occupant));
  const Result<InstallDirectories> dirs =
      prepareDirectories(machine.root, machine.data, machine.tunnel);
  ASSERT_FALSE(dirs);
  EXPECT_EQ(dirs.error().text, "write " + occupant + ": a folder, not a file");
  EXPECT_TRUE(fs::is_directory(wide(occupant)));
}

// A data or tunnel folder that someone else made beforehand goes aside, and
// the run's record says where it went and whose it was, so an
// administrator can look at it and delete it. Wine reads every owner as the
// installer's, so the hook says, as Windows would, that another user owns
// the tunnel folder; the data folder stays the product's.
TEST(InstallDirectories, AFolderMovedAsideIsNamedWithItsOwner) {
  Machine machine;
  const std::string user = "S-1-5-21-1111111111-2222222222-3333333333-1001";
  for (const std::string& dir : {machine.data, machine.tunnel}) fs::create_directories(wide(dir));
  DirectoryHooks hooks;
  hooks.secure.owner = [&](std::string_view path, std::string& owner) {
    if (path == machine.tunnel) owner = user;
  };
  Result<InstallDirectories> dirs =
      prepareDirectories(machine.root, machine.data, machine.tunnel, hooks);
  ASSERT_TRUE(dirs) << dirs.error().text;
  const std::vector<std::string> notes = movedAsideNotes(*dirs);
  ASSERT_EQ(notes.size(), 1u);
  const std::string start = "moved aside: " + machine.tunnel + " (owner " + user + ") to ";
  ASSERT_TRUE(notes[0].starts_with(start)) << notes[0];
  const std::string aside = notes[0].substr(start.size());
  EXPECT_TRUE(aside.starts_with(machine.tunnel + ".aside-")) << aside;
  EXPECT_EQ(aside.size(), machine.tunnel.size() + std::string_view(".aside-").size() + 16);
  EXPECT_TRUE(fs::is_directory(wide(aside))) << aside;
  ASSERT_TRUE(releaseDirectories(*dirs));
}

// After the tunnel's icacls run, a walk from its hold looks at every entry
// below it once more: one that has become a link (Wine makes none, so the
// hook marks one as Windows would read it) ends the install naming it and
// where it leads, before the last icacls run.
TEST(InstallDirectories, ALinkBelowTheTunnelAfterItsRunEndsTheInstallNamingIt) {
  struct Case {
    const char* name;
    std::string_view entry;  // below the tunnel
    FileEntry marked;
    std::uint32_t names;
    std::string_view target, error;
  };
  const Case cases[] = {
      {"a mount point",
       "frp\\state",
       {attributeDirectory | attributeReparsePoint, reparseTagMountPoint}, 1,
       "C:\\Program Files\\WireGuard",
       "a link to C:\\Program Files\\WireGuard"},
      {"a hard link", "frp\\state\\log.txt", {0x20, 0}, 2, "", "a file with 2 names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    writeFile(wide(machine.tunnel + "\\frp\\state\\log.txt"), "log");
    writeFile(wide(machine.tunnel + "\\wg-tavrin.conf"), "[Interface]\n");
    const std::string marked = machine.tunnel + "\\" + std::string(c.entry);
    std::vector<std::string> seen;
    DirectoryHooks hooks;
    hooks.below = [&](std::string_view path, BelowEntry& entry) {
      seen.emplace_back(path);
      if (path == marked) entry = {c.marked, c.names, std::string(c.target)};
    };
    const Result<InstallDirectories> dirs =
        prepareDirectories(machine.root, machine.data, machine.tunnel, hooks);
    ASSERT_FALSE(dirs);
    EXPECT_EQ(dirs.error().text, "open " + marked + ": " + std::string(c.error));
    EXPECT_EQ(machine.tools.calls().size(), 3u) << "the tunnel's run is the last";
    EXPECT_NE(std::ranges::find(seen, machine.tunnel + "\\Tavrin-Setup.inuse"), seen.end());
  }
}

// An administrator whose token lacks SeBackupPrivilege (a policy can take
// it away) can install, and update over what that install made: the
// privileges are asked for only where an existing directory is seen to,
// and a missing one is no error.
TEST(InstallDirectories, ATokenWithoutTheBackupPrivilegeInstallsAndUpdates) {
  Machine machine;
  writeFile(wide(machine.data + "\\identity.key"), "id");
  Launch launch;
  launch.program = buildDir() / L"prepare_directories.exe";
  launch.args = {machine.root, machine.data, machine.tunnel};
  const Outcome outcome = runProgram(launch);
  EXPECT_TRUE(outcome.out.starts_with("privilege removed")) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(readFile(wide(machine.data + "\\identity.key")), "id");
  EXPECT_TRUE(fs::is_directory(wide(machine.tunnel)));
}

}  // namespace
}  // namespace tavrin::test
