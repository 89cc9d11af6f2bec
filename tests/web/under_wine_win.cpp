#include <windows.h>

#include "under_wine.h"

// Wine's ntdll exports wine_get_version; Windows' does not.
bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
