// The error value every operation returns. Its text is complete in itself
// (a wrapped cause's text is already part of it); the cause and the Windows
// error code travel along so that callers can classify an error without
// parsing text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

struct Error {
  std::string text;
  // The Windows error code this error stands for, 0 when it is one of ours.
  std::uint32_t code = 0;
  std::shared_ptr<const Error> cause;
  // The nonzero exit status of a child program this error reports, 0 when
  // it reports none.
  std::uint32_t exitStatus = 0;
};

// An error of our own: a fixed text, no code, no cause.
Error fail(std::string text);

// An error for a Windows error code whose message text is already known.
Error systemError(std::uint32_t code, std::string message);

// A new text around a cause; `text` must already contain the cause's text
// where it belongs ("%s failed: %w %s" and the like).
Error wrap(std::string text, Error cause);

// A fixed text that a person reads in place of the cause's, the cause kept
// for the run's record.
Error insteadOf(std::string text, Error cause);

// "<op> <path>: <cause text>", the form of every file-operation error.
Error fileError(std::string_view op, std::string_view path, Error cause);

// The first Windows error code along the chain of causes, 0 when none.
std::uint32_t errorCode(const Error& error);

// The first child program's exit status along the chain of causes, 0 when
// none.
std::uint32_t exitStatusOf(const Error& error);

// Whether the error says that a path does not exist: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND or ERROR_BAD_NETPATH, also inside a file error.
bool isNotFound(const Error& error);

}  // namespace tavrin
