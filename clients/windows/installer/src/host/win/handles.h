// Move-only owners for Windows handles, one per kind, so that every handle is
// released on every way out; declare them in acquisition order and they are
// released last acquired first. Release results are ignored.
#pragma once

#include <windows.h>

#include <utility>

namespace tavrin {

template <class Traits>
class Unique {
 public:
  using Type = typename Traits::Type;

  Unique() = default;
  explicit Unique(Type h) : h_(h) {}
  Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
  Unique& operator=(Unique&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, Traits::invalid()));
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  ~Unique() { reset(); }

  Type get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::invalid(); }
  // For out-parameters of Windows calls; releases what was held.
  Type* put() {
    reset();
    return &h_;
  }
  Type release() { return std::exchange(h_, Traits::invalid()); }
  void reset(Type h = Traits::invalid()) {
    if (h_ != Traits::invalid()) Traits::close(h_);
    h_ = h;
  }

 private:
  Type h_ = Traits::invalid();
};

struct FileTraits {  // CreateFileW: INVALID_HANDLE_VALUE on failure
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { ::CloseHandle(h); }
};
struct KernelTraits {  // processes, threads, pipes, events: NULL on failure
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::CloseHandle(h); }
};
struct ServiceTraits {
  using Type = SC_HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::CloseServiceHandle(h); }
};
struct KeyTraits {
  using Type = HKEY;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::RegCloseKey(h); }
};
struct ModuleTraits {
  using Type = HMODULE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::FreeLibrary(h); }
};
struct LocalTraits {  // buffers the system allocates with LocalAlloc
  using Type = HLOCAL;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::LocalFree(h); }
};
struct ViewTraits {  // MapViewOfFile: NULL on failure
  using Type = const void*;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::UnmapViewOfFile(h); }
};
struct FindTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { ::FindClose(h); }
};

struct NamespaceTraits {  // CreatePrivateNamespaceW: NULL on failure
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::ClosePrivateNamespace(h, 0); }
};
struct BoundaryTraits {
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::DeleteBoundaryDescriptor(h); }
};

using UniqueFile = Unique<FileTraits>;
using UniqueHandle = Unique<KernelTraits>;
using UniqueService = Unique<ServiceTraits>;
using UniqueKey = Unique<KeyTraits>;
using UniqueModule = Unique<ModuleTraits>;
using UniqueLocal = Unique<LocalTraits>;
using UniqueFind = Unique<FindTraits>;
using UniqueView = Unique<ViewTraits>;
using UniqueNamespace = Unique<NamespaceTraits>;
using UniqueBoundary = Unique<BoundaryTraits>;

}  // namespace tavrin
