// Directory creation, whole-file writes and reads, and the program's own
// path, against Wine's real file system.
#include "host/files/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "host/files/file_read.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The tests build wide paths; the functions under test take narrow ones and repeat them in their
// error texts, so expected messages are built with this too.
std::string text(const fs::path& path) { return narrow(path.wstring()); }

// For a missing file this is INVALID_FILE_ATTRIBUTES, which has all bits set: a check that a bit
// is clear then fails, but a check that a bit is set passes.
DWORD attributesOf(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

// Writes `bytes` to `path` as an extraction writes a file: copied out of
// another file that holds them, through a buffer.
Status writeWholeFile(const std::string& path, std::string_view bytes) {
  // The source gets a directory of its own, so the test's directory holds nothing extra. It is
  // declared before `file`, so the handle closes before the directory object is destroyed.
  test::TempDir source;
  const fs::path from = source.path() / L"source.bin";
  test::writeFile(from, std::string(bytes));
  const Result<UniqueFile> file = openForReading(text(from));
  // A source that cannot be opened is reported before the target is touched.
  if (!file) return file.error();
  std::vector<char> buffer(copyBufferBytes);
  return copyToFile(file->get(), text(from), {0, bytes.size()}, path, buffer);
}

TEST(CreateDirectories, MakesEveryMissingAncestorAndAcceptsExistingOnes) {
  test::TempDir dir;
  // Three levels are missing at once, one of them with a space and a non-ASCII character in its
  // name.
  const fs::path deep = dir.path() / L"a" / L"b 二" / L"c";
  ASSERT_TRUE(createDirectories(text(deep)));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(createDirectories(text(deep)));
  EXPECT_TRUE(createDirectories(text(dir.path() / L"a")));
  // A trailing separator names the same directory.
  EXPECT_TRUE(createDirectories(text(dir.path() / L"x" / L"y") + "\\"));
  EXPECT_TRUE(fs::is_directory(dir.path() / L"x" / L"y"));
}

TEST(CreateDirectories, AFileInTheWayIsNotADirectory) {
  test::TempDir dir;
  test::writeFile(dir.path() / L"f", "x");
  const Status self = createDirectories(text(dir.path() / L"f"));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().text, "mkdir " + text(dir.path() / L"f") + ": not a directory");

  // The error must name the ancestor that is in the way, `f`, and not the deeper path that was
  // asked for.
  const Status below = createDirectories(text(dir.path() / L"f" / L"sub" / L"deeper"));
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().text, "mkdir " + text(dir.path() / L"f") + ": not a directory");
  EXPECT_EQ(test::readFile(dir.path() / L"f"), "x");
}

TEST(CreateDirectories, SystemErrorsCarryTheirCode) {
  // A drive letter that no Wine prefix maps.
  const Status status = createDirectories("B:\\tavrin\\x");
  ASSERT_FALSE(status);
  // Only the start is compared, which leaves open whether the message names the drive's root or a
  // directory below it.
  EXPECT_TRUE(status.error().text.starts_with("mkdir B:\\"));
  EXPECT_NE(errorCode(status.error()), 0u);
}

TEST(WriteWholeFile, CreatesANormalFileWithTheExactBytes) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"新.bin";
  // The explicit length keeps the zero byte, where a plain literal would end after "a". The line
  // ending and the 0xFF byte would show any translation of text.
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(writeWholeFile(text(path), bytes));
  EXPECT_EQ(test::readFile(path), bytes);
  EXPECT_EQ(attributesOf(path) & FILE_ATTRIBUTE_READONLY, 0u);

  // An empty range still has to create the file.
  ASSERT_TRUE(writeWholeFile(text(dir.path() / L"empty"), ""));
  EXPECT_TRUE(fs::exists(dir.path() / L"empty"));
  EXPECT_EQ(fs::file_size(dir.path() / L"empty"), 0u);
}

TEST(WriteWholeFile, TruncatesAnExistingFileAndKeepsItsAttributes) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"old.txt";
  // Much longer than the new content, so a write without truncation would leave a tail of old
  // bytes after "new".
  test::writeFile(path, std::string(10000, 'o'));
  // On Windows, CreateFileW with CREATE_ALWAYS refuses a hidden or system file unless the same
  // attributes are passed, so the way the target is opened matters here.
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(writeWholeFile(text(path), "new"));
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_EQ(attributesOf(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
}

TEST(WriteWholeFile, ErrorsNameTheOperationAndThePath) {
  test::TempDir dir;
  const fs::path sub = dir.path() / L"sub";
  fs::create_directory(sub);
  const fs::path locked = dir.path() / L"locked";
  test::writeFile(locked, "keep");
  // A share mode of 0 makes every other attempt to read or write the file fail with a sharing
  // violation while `hold` is open.
  UniqueFile hold(::CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(hold);

  struct Case {
    fs::path path;
    std::string expected;
  } cases[] = {
      {sub, "open " + text(sub) + ": is a directory"},
      {locked, "open " + text(locked) + ": " + winErrorText(ERROR_SHARING_VIOLATION)},
      {dir.path() / L"none" / L"f", "open " + text(dir.path() / L"none" / L"f") + ": " +
                                         winErrorText(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    const Status status = writeWholeFile(text(c.path), "x");
    ASSERT_FALSE(status) << text(c.path);
    EXPECT_EQ(status.error().text, c.expected);
  }
  // The lock has to go first, since it would keep readFile out as well.
  hold.reset();
  EXPECT_EQ(test::readFile(locked), "keep");
  // A missing parent directory gives ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND, and has to
  // count as not found too.
  EXPECT_TRUE(isNotFound(writeWholeFile(text(dir.path() / L"none" / L"f"), "x").error()));
}

TEST(CopyToFile, WritesExactlyTheRangeWhateverTheHandlesPositionAndReportsEveryPiece) {
  test::TempDir dir;
  // Larger than the copy's buffer, and not a multiple of it.
  std::string bytes(2 * copyBufferBytes + 12345, '\0');
  // The values run 0, 138, 25 and so on, and repeat only after 251 bytes, so data read from a
  // slightly wrong offset does not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
  const fs::path from = dir.path() / L"source.bin", to = dir.path() / L"copy.bin";
  test::writeFile(from, bytes);
  const Result<UniqueFile> source = openForReading(text(from));
  ASSERT_TRUE(source);
  // Moves the handle off the start, so a copy that trusted the current position instead of the
  // range's offset would give the wrong bytes.
  ASSERT_NE(::SetFilePointer(source->get(), 1000, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  std::vector<char> buffer(copyBufferBytes);
  // The ranges are the whole file, one that starts at 77 and stops 23 bytes before the end, three
  // bytes that lie past the first buffer's worth, and an empty one.
  struct Case {
    FileRange range;
  } cases[] = {{{0, bytes.size()}}, {{77, bytes.size() - 100}}, {{copyBufferBytes + 5, 3}}, {{10, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.offset) + "+" + std::to_string(c.range.size));
    // Old content is put back for each case, so leftovers would show behind the short ranges, and
    // the empty range has to leave an empty file.
    test::writeFile(to, std::string(5000000, 'o'));
    std::uint64_t heard = 0;
    ASSERT_TRUE(copyToFile(source->get(), text(from), c.range, text(to), buffer,
                           [&](std::size_t n) { heard += n; }));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole contents.
    EXPECT_TRUE(test::readFile(to) == bytes.substr(c.range.offset, c.range.size));
    // The callback gets the size of each piece, not a running total, so the sum must equal the
    // range.
    EXPECT_EQ(heard, c.range.size);
  }
}

TEST(CopyToFile, ErrorsNameTheOperationAndThePath) {
  test::TempDir dir;
  const fs::path from = dir.path() / L"source.bin";
  test::writeFile(from, "bytes");
  const Result<UniqueFile> source = openForReading(text(from));
  ASSERT_TRUE(source);
  std::vector<char> buffer(copyBufferBytes);
  // The target is the directory itself, so the message names the target; the two read failures
  // below name the source.
  const Status target = copyToFile(source->get(), text(from), {0, 5}, text(dir.path()), buffer);
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().text, "open " + text(dir.path()) + ": is a directory");

  // A handle opened without read access cannot be read.
  UniqueFile blind(::CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
  ASSERT_TRUE(blind);
  const Status read = copyToFile(blind.get(), text(from), {0, 5}, text(dir.path() / L"copy.bin"), buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "read " + text(from) + ": " + winErrorText(ERROR_ACCESS_DENIED));

  // A range the file ends within.
  const Status early = copyToFile(source->get(), text(from), {2, 4}, text(dir.path() / L"copy.bin"), buffer);
  // The file has 5 bytes and the range needs bytes 2 to 5, counted from 0, so only 3 of the 4 are
  // there. A short read must be an error, not a shorter copy.
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text, "read " + text(from) + ": the file ends early");
}

// What the write loop does with each answer of the system's write: the case
// of a write that reports success having written nothing cannot be made
// with a real file, so the loop is driven by hand.
TEST(WriteAll, WritesEveryByteInOrderInPiecesOfAtMostTheLimitAndStopsOnNoProgress) {
  const std::string bytes = "0123456789";
  // In the partial case 10 bytes are offered and 3 taken, then 7 offered and 1 taken, then the
  // last 6. In the case of a write of nothing, the third answer is there to be left unused: the
  // loop must stop after the 0.
  struct Case {
    const char* name;
    std::size_t limit;
    // How much of each piece the system takes; nullopt: it fails.
    std::vector<std::optional<std::size_t>> answers;
    // What was taken before the end, also when the loop fails: earlier pieces are not undone.
    std::string written;
    std::vector<std::size_t> pieces;  // sizes offered, call by call
    std::string error;
  } cases[] = {
      {"one piece", 100, {10}, bytes, {10}, ""},
      {"pieces of the limit", 4, {4, 4, 2}, bytes, {4, 4, 2}, ""},
      {"partial writes resume where they stopped", 100, {3, 1, 6}, bytes, {10, 7, 6}, ""},
      {"a write of nothing ends the loop", 100, {3, 0, 7}, "012", {10, 7}, "no bytes were written"},
      {"a failed write ends the loop", 4, {4, std::nullopt, 2}, "0123", {4, 4}, "disk full"},
  };
  for (const Case& c : cases) {
    std::string written;
    std::vector<std::size_t> pieces;
    const Status status = writeAll(bytes, c.limit, [&](std::string_view piece) -> Result<std::size_t> {
      // Recorded before any answer is given, so a call too many also shows up in the comparison of
      // `pieces`.
      pieces.push_back(piece.size());
      // A loop that does not stop runs out of answers; end it as a failure.
      if (pieces.size() > c.answers.size()) return fail("called again");
      const std::optional<std::size_t> answer = c.answers[pieces.size() - 1];
      if (!answer) return fail("disk full");
      // Keeps only the part taken; the loop has to offer the remainder again, or `written` would
      // have a gap.
      written += piece.substr(0, *answer);
      return *answer;
    });
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_EQ(pieces, c.pieces) << c.name;
    EXPECT_EQ(status ? "" : status.error().text, c.error) << c.name;
  }
  // With no bytes to write the callback must not be called at all; its failure would become the
  // result.
  EXPECT_TRUE(writeAll("", 4, [](std::string_view) -> Result<std::size_t> { return fail("called"); }));
}

TEST(SelfPath, IsTheRunningExecutable) {
  const Result<std::string> self = selfPath();
  ASSERT_TRUE(self);
  // An exact comparison, so the test holds only when the program runs from the build directory
  // under this name.
  EXPECT_EQ(*self, text(test::buildDir() / L"payload_tests.exe"));
}

}  // namespace
}  // namespace tavrin
