#include "service_event_win.h"

#include <windows.h>

#include "wide_text_win.h"

namespace {

// With no message file there is no description to match an event's ID; any will do.
constexpr DWORD kEventId = 1;

}  // namespace

void reportServiceError(const std::wstring& service, const std::string& text) {
  HANDLE source = RegisterEventSourceW(nullptr, service.c_str());
  if (source == nullptr) return;
  const std::wstring wide = wideFromUtf8(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kEventId, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}
