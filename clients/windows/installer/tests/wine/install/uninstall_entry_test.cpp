// The uninstall entry's values that only Settings shows never fail an
// install: one that cannot be had is left out and named for the record,
// and everything else is still written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win/registry.h"
#include "host/win/wide.h"
#include "install/uninstall_entry.h"
#include "support/process.h"
#include "support/registry_values.h"

namespace tavrin::test {
namespace {

constexpr std::string_view testKey = "SOFTWARE\\TavrinTest\\UninstallEntry";

// The size is measured from the installed setup copy, which this folder
// lacks.
TEST(UninstallEntry, AnAdvisoryValueLeftOutIsNamedAndTheRestWritten) {
  const TempDir folder;
  const std::string root = narrow(folder.path().wstring());
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(testKey).c_str());
  {
    Result<UniqueKey> key = createMachineKey(testKey);
    ASSERT_TRUE(key) << key.error().text;
    std::vector<std::string> notes;
    const Status written = writeUninstallEntry(key->get(), root, notes);
    EXPECT_TRUE(written) << written.error().text;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("not written: EstimatedSize: ")) << notes[0];
  }
  const std::optional<RegistryValues> values = machineValues(testKey);
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(testKey).c_str());
  ASSERT_TRUE(values);
  EXPECT_FALSE(values->contains("EstimatedSize"));
  for (const char* name : {"DisplayName", "DisplayVersion", "Publisher", "InstallLocation",
                           "DisplayIcon", "UninstallString", "QuietUninstallString",
                           "InstallDate", "NoModify", "NoRepair", "VersionMajor",
                           "VersionMinor"}) {
    EXPECT_TRUE(values->contains(name)) << name;
  }
}

}  // namespace
}  // namespace tavrin::test
