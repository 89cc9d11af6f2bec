// Which file Windows starts for a program name, as its command shell finds it: a name that ends
// in one of the PATHEXT extensions is taken as it is; other names get each PATHEXT extension in
// turn. A name with a directory part is looked for there only; a bare name in the current
// directory first and then in each folder of PATH.
//
// Plain text logic, so the rules are tested on every build.
#pragma once

#include <string>
#include <string_view>

// Returns the first candidate for which `isFile` holds, or `name` itself when none does (the
// process start then reports why that cannot run). An empty `pathext` means ".COM;.EXE;.BAT;.CMD".
std::string findWindowsProgram(std::string_view name, std::string_view pathext,
                               std::string_view searchPath, bool (*isFile)(const std::string&));
