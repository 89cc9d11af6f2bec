#include <winsock2.h>

#include "waitable_probe.h"

bool signalled(Waitable waitable, std::chrono::milliseconds timeout) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(waitable.handle),
                             static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

unsigned long connectionRefusedError() { return WSAECONNREFUSED; }

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
