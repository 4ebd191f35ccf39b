/*
 * Builds errors as a chain, each wrapper owning its cause, and answers questions by walking it
 * from the outermost error inwards. Wrappers carry code 0, so the walk passes through them to the
 * error that has one.
 */
#include "error.h"

#include <utility>

namespace tavrin {

Error fail(std::string text) { return Error{std::move(text), 0, nullptr}; }

Error systemError(std::uint32_t code, std::string message) {
  return Error{std::move(message), code, nullptr};
}

Error wrap(std::string text, Error cause) {
  // The cause is shared and const, so copies of an error can share one chain.
  return Error{std::move(text), 0, std::make_shared<const Error>(std::move(cause))};
}

Error insteadOf(std::string text, Error cause) { return wrap(std::move(text), std::move(cause)); }

Error fileError(std::string_view op, std::string_view path, Error cause) {
  std::string text;
  text.reserve(op.size() + path.size() + cause.text.size() + 3);
  // The cause's text is copied here, before the cause is moved into the wrapper.
  text.append(op).append(" ").append(path).append(": ").append(cause.text);
  return wrap(std::move(text), std::move(cause));
}

std::uint32_t errorCode(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause.get()) {
    // A file error around code 2 has code 0 itself, yet yields 2.
    if (e->code != 0) return e->code;
  }
  return 0;
}

std::uint32_t exitStatusOf(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause.get()) {
    if (e->exitStatus != 0) return e->exitStatus;
  }
  return 0;
}

bool isNotFound(const Error& error) {
  constexpr std::uint32_t fileNotFound = 2, pathNotFound = 3, badNetPath = 53;
  const std::uint32_t code = errorCode(error);
  return code == fileNotFound || code == pathNotFound || code == badNetPath;
}

}  // namespace tavrin
