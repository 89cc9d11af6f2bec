// quorv-updater <newFile> <targetExe>: waits until the old program file can be deleted, moves the
// new one into its place and starts it. Every outcome is a line on standard output; the exit
// status is always 0.
#include <chrono>
#include <thread>

#include "console.h"
#include "updater.h"
#include "updater_platform.h"

namespace {

void pauseOneSecond() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

void printToConsole(std::string_view line) { printLine(line); }

}  // namespace

int main(int argc, char** argv) {
  const UpdaterSystem system{identifyFile, folderVolume,   deletePath,    moveReplacing,
                             startProgram, pauseOneSecond, printToConsole};
  runUpdater(commandLineArguments(argc, argv), system);
  return 0;
}
