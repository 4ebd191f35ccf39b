// Work that runs on a thread of its own while its owner goes on with other
// work, and that the owner waits for before it reads the outcome or goes
// away. Without a thread of its own the work runs at once, on the owner's.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <utility>

#include "host/win/handles.h"

namespace tavrin {

template <class T>
class Background {
 public:
  explicit Background(std::function<T()> work) : work_(std::move(work)) {
    thread_.reset(::CreateThread(nullptr, 0, &Background::run, this, 0, nullptr));
    if (!thread_) run(this);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { wait(); }

  // Signalled once the work has ended; null when it ran on the owner's
  // thread, which is then over already.
  HANDLE ended() const { return thread_.get(); }

  // Waits for the work, and gives its outcome.
  T& outcome() {
    wait();
    return *outcome_;
  }

 private:
  static DWORD WINAPI run(void* self) {
    auto& me = *static_cast<Background*>(self);
    me.outcome_.emplace(me.work_());
    return 0;
  }

  void wait() {
    if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }

  std::function<T()> work_;
  std::optional<T> outcome_;
  UniqueHandle thread_;
};

}  // namespace tavrin
