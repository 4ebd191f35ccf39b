// The product's events in the Application event log.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tavrin {

// The message file the product's source names: .NET Framework 4's own, part
// of every Windows 10 and 11, whose message for every event identifier is the
// event's first string alone, so that Event Viewer shows each event's own
// text. It is not ours, so it stays when the product goes, and with it the
// text of every event the product wrote.
inline constexpr std::string_view eventMessageFile =
    "%SystemRoot%\\Microsoft.NET\\Framework64\\v4.0.30319\\EventLogMessages.dll";

// Registers the product's source with the Application log (creating its key
// or setting the two values of an existing one): EventMessageFile as above
// and TypesSupported, the error and information types it reports.
Status registerEventSource();

// Writes one event of the product's source, an error or an information
// event, with `text` as its one string.
Status reportEvent(bool error, std::uint32_t id, std::string_view text);

}  // namespace tavrin
