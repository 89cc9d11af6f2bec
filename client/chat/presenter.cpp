#include "presenter.h"

#include "safe_text.h"

Shown present(const ChatLine& line, std::string_view myName, bool colour) {
  (void)myName;
  (void)colour;
  return {true, false, safeForTerminal(line.text)};
}

int nameColour(std::string_view name) {
  (void)name;
  return 33;
}
