#include "hosted_program.h"

namespace {

wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

bool sameName(std::wstring_view given, std::string_view known) {
  if (given.size() != known.size()) return false;
  for (size_t i = 0; i < given.size(); ++i) {
    if (lowerAscii(given[i]) != static_cast<wchar_t>(known[i])) return false;
  }
  return true;
}

}  // namespace

const HostedProgram* hostedProgramOf(std::wstring_view name) {
  for (const HostedProgram& program : kHostedPrograms) {
    if (sameName(name, program.service)) return &program;
  }
  return nullptr;
}
