// The Windows event log, where the service says what its own log cannot: why there is none.
#pragma once

#include <string>

// Writes `text` to the Application log as an error from the source `service` (the service's
// name). No message file is registered for the source, so the Event Viewer shows the text
// after a line saying that the event's description cannot be found. A failure to write the
// event is ignored: there is nowhere else to say it.
void reportServiceError(const std::wstring& service, const std::string& text);
