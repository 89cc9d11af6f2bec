// Which file the Windows start runs for a target path, against a scripted set of files.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "program_lookup.h"

namespace {

std::set<std::string> existing;

bool exists(const std::string& path) { return existing.count(path) > 0; }

TEST(WindowsProgramLookup, FollowsPathextAndPath) {
  struct Case {
    const char* name;
    std::set<std::string> files;
    const char* target;
    const char* pathext;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"a program extension is taken as it is, present or not",
       {},
       "C:\\app\\quorv.exe",
       ".COM;.EXE",
       "C:\\bin",
       "C:\\app\\quorv.exe"},
      {"extensions match whatever their case",
       {"C:\\app\\quorv.ExE.COM"},
       "C:\\app\\quorv.ExE",
       ".COM;.EXE",
       "",
       "C:\\app\\quorv.ExE"},
      {"no extension: PATHEXT in its order",
       {"C:\\app\\quorv.EXE", "C:\\app\\quorv.BAT"},
       "C:\\app\\quorv",
       ".COM;.BAT;.EXE",
       "",
       "C:\\app\\quorv.BAT"},
      {"another extension is no program extension",
       {"C:\\app\\quorv.v2.EXE"},
       "C:\\app\\quorv.v2",
       ".COM;.EXE",
       "",
       "C:\\app\\quorv.v2.EXE"},
      {"a dot in a folder name is no extension",
       {"C:\\my.app\\quorv.EXE"},
       "C:\\my.app\\quorv",
       ".EXE",
       "",
       "C:\\my.app\\quorv.EXE"},
      {"empty PATHEXT means the default list",
       {"C:\\app\\quorv.CMD"},
       "C:\\app\\quorv",
       "",
       "",
       "C:\\app\\quorv.CMD"},
      {"a path with a folder is not searched in PATH",
       {"C:\\bin\\sub\\quorv.EXE"},
       "sub\\quorv",
       ".EXE",
       "C:\\bin",
       "sub\\quorv"},
      {"a drive-relative path is not searched in PATH",
       {"C:\\bin\\quorv.EXE"},
       "D:quorv",
       ".EXE",
       "C:\\bin",
       "D:quorv"},
      {"a bare name: current directory first",
       {"quorv.EXE", "C:\\bin\\quorv.EXE"},
       "quorv",
       ".EXE",
       "C:\\bin",
       "quorv.EXE"},
      {"a bare name: then PATH in its order",
       {"C:\\b\\quorv.exe", "C:\\c\\quorv.exe"},
       "quorv.exe",
       ".EXE",
       "C:\\a;;\"C:\\b\";C:\\c\\",
       "C:\\b\\quorv.exe"},
      {"a folder in PATH may end in a separator",
       {"C:\\c\\quorv.EXE"},
       "quorv",
       ".EXE",
       "C:\\a;C:\\c\\",
       "C:\\c\\quorv.EXE"},
      {"nothing found: the name itself", {}, "quorv", ".EXE", "C:\\a", "quorv"},
  };
  for (const Case& c : cases) {
    existing = c.files;
    EXPECT_EQ(findWindowsProgram(c.target, c.pathext, c.path, exists), c.expected) << c.name;
  }
}

}  // namespace
