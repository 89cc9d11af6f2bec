#include "downloads_folder.h"

#include <system_error>

#include "program_path.h"

std::filesystem::path shippedDownloadsFolder(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  if (folder.filename() == "bin") return folder.parent_path() / "lib" / "quorv" / "downloads";
  return folder / "downloads";
}

std::string findShippedDownloads() {
  std::string program;
  if (!ownProgramPath(program).ok()) return "";
  const std::filesystem::path folder =
      shippedDownloadsFolder(std::filesystem::path(std::u8string(program.begin(), program.end())));
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return "";
  const std::u8string text = folder.u8string();
  return std::string(text.begin(), text.end());
}
