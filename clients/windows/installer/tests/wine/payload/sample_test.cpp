// The sample payload's stand-ins do what the tests of the install and the
// uninstall rely on: the agent runs as a real service and notes how it was
// started, the WireGuard package installs a wireguard.exe that notes its
// calls, the console programs run.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "base/quote.h"
#include "fixtures.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "install/payload.h"
#include "support/machine.h"
#include "support/process.h"
#include "support/services.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// A newline at the end of the text adds no empty last line, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

test::Outcome run(const fs::path& program, std::vector<std::string> args = {}) {
  test::Launch launch;
  launch.program = program;
  launch.args = std::move(args);
  return test::runProgram(launch);
}

// Polls until `done` holds or 30 s have passed.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    ::Sleep(100);
  }
  // One more look, for a condition that came true during the last sleep.
  return done();
}

TEST(SamplePayload, TheAgentRunsAsAServiceAndNotesHowItWasStarted) {
  test::TempDir root;
  // The space in the directory name forces quoting in the service's command line, which the agent
  // must then split back into the right arguments.
  const fs::path install = root.path() / L"Tavrin dir";
  ASSERT_TRUE(extractPayload(utf8(install), test::ownImage()));
  const std::string exe = utf8(install / L"TavrinAgent.exe");
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager);

  // One service is created, started, checked and deleted for each argument list, so the two notes
  // cannot mix.
  const std::vector<std::vector<std::string>> starts = {{"-owner-sid", "S-1-5-21-1-2-3-1001"},
                                                        {"-frp-service"}};
  int n = 0;
  for (const std::vector<std::string>& args : starts) {
    // The process id and the counter keep names apart between runs and between starts: process 412
    // makes "TavrinSampleAgent412-1", then "TavrinSampleAgent412-2". The note's file name contains
    // the service name, so it is distinct as well.
    const std::string name = "TavrinSampleAgent" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(++n);
    std::vector<std::string> command{exe};
    command.insert(command.end(), args.begin(), args.end());
    const std::wstring commandLine = wide(joinCommandLine(command));
    UniqueService service(::CreateServiceW(manager.get(), wide(name).c_str(), wide(name).c_str(),
                                           SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, commandLine.c_str(),
                                           nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << ::GetLastError();
    EXPECT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << ::GetLastError();

    const fs::path note = install / wide("TavrinAgent-" + name + ".started");
    EXPECT_TRUE(eventually([&] { return fs::exists(note); })) << name;
    // The note holds the raw command line first, then each argument on its own line, beginning
    // with the program's path. The "-owner-sid" start therefore gives four lines and the
    // "-frp-service" start three.
    std::vector<std::string> expected{narrow(commandLine)};
    expected.insert(expected.end(), command.begin(), command.end());
    EXPECT_EQ(lines(test::readFile(note)), expected);
    EXPECT_TRUE(test::waitForServiceState(wide(name).c_str(), SERVICE_RUNNING));

    SERVICE_STATUS status{};
    EXPECT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
    // Windows only marks a running service for deletion, and a running program's file cannot be
    // deleted. Waiting for the stop lets the service go at once and the temporary directory be
    // cleared when the test ends.
    EXPECT_TRUE(test::waitForServiceState(wide(name).c_str(), SERVICE_STOPPED));
    EXPECT_TRUE(::DeleteService(service.get()));
  }
}

TEST(SamplePayload, TheWireGuardPackageInstallsAStandInThatNotesItsCalls) {
  const fs::path programFiles = wide(getEnv("ProgramFiles"));
  const fs::path wireguard = programFiles / L"WireGuard" / L"wireguard.exe";
  // A test program that was killed may have left it installed.
  test::removeSampleWireguard();
  // Must hold before the install, or finding the file afterwards would prove nothing about the
  // package.
  ASSERT_FALSE(fs::exists(wireguard));
  const std::string msi = utf8(test::samplePayload() / L"wireguard-amd64-1.1.1.msi");
  const fs::path msiexec = fs::path(wide(getEnv("SystemRoot"))) / L"system32" / L"msiexec.exe";

  // "/qn" shows no user interface, so the run cannot hang on a dialog nobody answers.
  // DO_NOT_LAUNCH=1 is a property handed to the package.
  const test::Outcome installed =
      run(msiexec, {"/i", msi, "/qn", "/norestart", "DO_NOT_LAUNCH=1"});
  ASSERT_EQ(installed.exitCode, 0u) << installed.err;
  ASSERT_TRUE(fs::exists(wireguard));

  EXPECT_EQ(run(wireguard, {"/uninstalltunnelservice", "Tavrin"}).exitCode, 0u);
  // The argument with a space shows that the note keeps argument boundaries: it is recorded as /x
  // "a b", not as three words. The second line in the file also shows that calls are appended, in
  // order.
  EXPECT_EQ(run(wireguard, {"/x", "a b"}).exitCode, 0u);
  const fs::path calls = wireguard.parent_path() / L"wireguard.calls";
  EXPECT_EQ(test::readFile(calls), "/uninstalltunnelservice Tavrin\n/x \"a b\"\n");

  const test::Outcome removed = run(msiexec, {"/x", msi, "/qn"});
  EXPECT_EQ(removed.exitCode, 0u) << removed.err;
  EXPECT_FALSE(fs::exists(wireguard));
  // wireguard.exe writes this file when it runs, so the test clears it itself instead of counting
  // on the package's removal. It goes before the folder because fs::remove deletes a directory
  // only when it is empty.
  fs::remove(calls);
  fs::remove(wireguard.parent_path());
}

TEST(SamplePayload, ConsoleStandInsRunAndTheClientCarriesTheProductVersion) {
  // Each program is paired with the one line it must print, without the line end.
  for (const auto& [exe, says] : {std::pair{L"TavrinCtl.exe", "TavrinCtl (stand-in) 0.3.18"},
                                  std::pair{L"frpc.exe", "frpc (stand-in) 0.71.0"}}) {
    const test::Outcome ran = run(test::samplePayload() / exe);
    EXPECT_EQ(ran.exitCode, 0u);
    EXPECT_EQ(ran.out, std::string(says) + "\r\n");  // text mode
  }

  const std::wstring client = (test::samplePayload() / L"Tavrin.exe").wstring();
  // Mapped as a resource file, so the client's version can be read without starting it.
  UniqueModule module(::LoadLibraryExW(client.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module);
  HRSRC version = ::FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_NE(version, nullptr);
  // The pointer leads into the mapped module: nothing has to be freed, but it is valid only while
  // `module` is loaded.
  const auto* data = static_cast<const wchar_t*>(::LockResource(::LoadResource(module.get(), version)));
  // SizeofResource counts bytes, while the view needs a count of wchar_t. The whole version block,
  // binary fields included, is searched as if it were text.
  const std::wstring_view text(data, ::SizeofResource(module.get(), version) / sizeof(wchar_t));
  // Length 7 takes in the terminating null after the six characters, so a longer version such as
  // "0.3.180" would not match.
  EXPECT_NE(text.find(std::wstring_view(L"0.3.18", 7)), std::wstring_view::npos);
}

TEST(SamplePayload, TheCertificateFileHoldsTheTwoRoots) {
  const std::string pem = test::readFile(test::samplePayload() / L"frp-ca.pem");
  std::size_t count = 0;
  // Each search resumes one character past the last match, so no marker is counted twice; a file
  // without markers leaves the count at 0.
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
}

}  // namespace
}  // namespace tavrin
