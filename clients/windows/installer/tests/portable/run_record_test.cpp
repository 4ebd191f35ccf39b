#include "base/run_record.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

const OwnerChoice owner{"S-1-5-21-1-2-3-1001", OwnerSource::consoleUser};

TEST(RunRecord, EachActionAndOutcome) {
  struct Case {
    RunFacts facts;
    bool failed;
    std::uint32_t id;
    std::string text;
  };
  const Case cases[] = {
      {{RunAction::install, "", false, owner, std::nullopt}, false, 1000,
       "Tavrin 0.3.18: install succeeded\r\n"
       "owner: S-1-5-21-1-2-3-1001 (user signed in at the console)"},
      {{RunAction::install, "", false, std::nullopt, "Invalid SID."}, true, 1001,
       "Tavrin 0.3.18: install failed\r\nerror: Invalid SID."},
      {{RunAction::update, "0.3.17", false, OwnerChoice{"S-1-5-18", OwnerSource::processUser},
        std::nullopt},
       false, 1002,
       "Tavrin 0.3.18: update from 0.3.17 succeeded\r\n"
       "owner: S-1-5-18 (user the setup program runs as)"},
      {{RunAction::update, "0.3.18", false, OwnerChoice{"S-1-5-32-544", OwnerSource::typed},
        "msiexec.exe failed: exit status 1603 Fatal error during installation.\r\n"},
       true, 1003,
       "Tavrin 0.3.18: update from 0.3.18 failed\r\n"
       "owner: S-1-5-32-544 (given with -owner-sid)\r\n"
       "error: msiexec.exe failed: exit status 1603 Fatal error during installation.\r\n"},
      {{RunAction::uninstall, "", true, std::nullopt, std::nullopt}, false, 1004,
       "Tavrin 0.3.18: uninstall with purge succeeded"},
      {{RunAction::uninstall, "", false, std::nullopt, std::nullopt}, false, 1004,
       "Tavrin 0.3.18: uninstall without purge succeeded"},
      {{RunAction::uninstall, "", true, std::nullopt, "请先退出 Tavrin 界面"}, true, 1005,
       "Tavrin 0.3.18: uninstall with purge failed\r\nerror: 请先退出 Tavrin 界面"},
      // An empty error text is still a failure.
      {{RunAction::uninstall, "", false, std::nullopt, ""}, true, 1005,
       "Tavrin 0.3.18: uninstall without purge failed\r\nerror: "},
      // After the error: what lay behind a fixed text, then what else the
      // run did, one line each in the order given.
      {{RunAction::update, "0.3.17", false, std::nullopt, "WireGuard MSI signature verification failed",
        "powershell.exe failed: exit status 1 NotSigned\r\n",
        {"agent: started again"}},
       true, 1003,
       "Tavrin 0.3.18: update from 0.3.17 failed\r\n"
       "error: WireGuard MSI signature verification failed\r\n"
       "cause: powershell.exe failed: exit status 1 NotSigned\r\n\r\n"
       "agent: started again"},
      {{RunAction::install, "", false, owner, std::nullopt, "",
        {"moved aside: C:\\ProgramData\\Tavrin.aside-1 (owner S-1-5-21-9)",
         "not written: EstimatedSize: Access is denied."}},
       false, 1000,
       "Tavrin 0.3.18: install succeeded\r\n"
       "owner: S-1-5-21-1-2-3-1001 (user signed in at the console)\r\n"
       "moved aside: C:\\ProgramData\\Tavrin.aside-1 (owner S-1-5-21-9)\r\n"
       "not written: EstimatedSize: Access is denied."},
  };
  for (const Case& c : cases) {
    const RunEvent event = describeRun(c.facts);
    EXPECT_EQ(event.failed, c.failed) << c.text;
    EXPECT_EQ(event.id, c.id) << c.text;
    EXPECT_EQ(event.text, c.text);
  }
}

// The record holds a cause only where the error's own text leaves it out.
TEST(RunRecord, HiddenCause) {
  const Error tool = wrap("powershell.exe failed: exit status 1 NotSigned",
                          systemError(0, "unused"));
  struct Case {
    const char* what;
    Error error;
    std::string cause;
  };
  const Case cases[] = {
      {"a text of our own without a cause", fail("refused"), ""},
      {"a text that carries its cause", fileError("open", "C:\\x", systemError(5, "Access is denied.")), ""},
      {"a fixed text over a tool's failure",
       insteadOf("WireGuard MSI signature verification failed", tool),
       "powershell.exe failed: exit status 1 NotSigned"},
      {"a fixed text over a carried chain: the outermost missing cause",
       insteadOf("fixed", fileError("start", "C:\\t.exe", systemError(2, "File not found."))),
       "start C:\\t.exe: File not found."},
  };
  for (const Case& c : cases) EXPECT_EQ(hiddenCause(c.error), c.cause) << c.what;
}

TEST(RunRecord, TheStringTheEventLogIsHanded) {
  // Insertion codes that the event viewer would expand show as written, with
  // a visible stand-in for the percent sign.
  EXPECT_EQ(eventString("state%1%1%%1000%{S-1-5-18}.txt"),
            u"state\xFF05" "1\xFF05" "1\xFF05\xFF05" "1000\xFF05{S-1-5-18}.txt");
  EXPECT_EQ(eventString("100%"), u"100\xFF05");
  EXPECT_EQ(eventString("plain"), u"plain");
  EXPECT_EQ(eventString("请先退出"), u"请先退出");
  EXPECT_EQ(eventString(std::string("out\0put", 7)), u"out\xFFFDput");
  // Up to the limit (31839 units) the text stays whole.
  const std::string atLimit(31839, 'x');
  EXPECT_EQ(eventString(atLimit), std::u16string(31839, u'x'));
  // Beyond it: cut, and marked as cut, within the limit.
  const std::u16string cut = eventString(atLimit + "y");
  EXPECT_EQ(cut, std::u16string(31838, u'x') + u"\u2026");
  // A character outside the basic plane (two units) is kept whole or not at all.
  const std::string pair = "\xF0\x9F\x98\x80";  // U+1F600
  const std::u16string beforePair = eventString(std::string(31837, 'x') + pair + "tail");
  EXPECT_EQ(beforePair, std::u16string(31837, u'x') + u"\u2026");
  const std::u16string wholePair = eventString(std::string(31836, 'x') + pair + "tail");
  EXPECT_EQ(wholePair, std::u16string(31836, u'x') + u"\U0001F600\u2026");
}

}  // namespace
}  // namespace tavrin
