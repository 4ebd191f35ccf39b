/*
 * Sets up an event source in the registry and writes events to it. Registration goes through the
 * machine-key helpers and ends at the first error; reporting opens the source by name and closes
 * it again within each call, so the two share no handle.
 */
#include "host/win/event_log.h"

#include <windows.h>

#include <string>
#include <utility>

#include "base/layout.h"
#include "base/run_record.h"
#include "host/win/handles.h"
#include "host/win/registry.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

struct EventSourceTraits {
  using Type = HANDLE;
  // RegisterEventSourceW answers NULL on failure, not INVALID_HANDLE_VALUE.
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::DeregisterEventSource(h); }
};
using UniqueEventSource = Unique<EventSourceTraits>;

}  // namespace

Status registerEventSource() {
  Result<UniqueKey> key = createMachineKey(layout::eventSourceKey);
  if (!key) return std::move(key).error();
  // The path holds %SystemRoot%, which a plain REG_SZ would not mark for expansion.
  if (Status s = setText(key->get(), "EventMessageFile", eventMessageFile, REG_EXPAND_SZ); !s) {
    return s;
  }
  return setNumber(key->get(), "TypesSupported", EVENTLOG_ERROR_TYPE | EVENTLOG_INFORMATION_TYPE);
}

Status reportEvent(bool error, std::uint32_t id, std::string_view text) {
  const UniqueEventSource source(::RegisterEventSourceW(nullptr, wide(layout::eventSource).c_str()));
  if (!source) return lastError();
  const std::u16string units = eventString(text);
  const std::wstring string(units.begin(), units.end());
  const wchar_t* strings[] = {string.c_str()};
  if (!::ReportEventW(source.get(),
                      static_cast<WORD>(error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE),
                      0, id, nullptr, 1, 0, strings, nullptr)) {
    // The error code is read before `source` is destroyed, so closing the handle cannot overwrite
    // it.
    return lastError();
  }
  return success();
}

}  // namespace tavrin
