// What a request under /downloads/ may reach: files inside the downloads folder, nothing else.
//
// Two steps. The request's path is decoded and checked as text first (valid UTF-8, no "..", no
// encoded "..", no backslash, no absolute path, no drive, no colon, no control character, no
// name that Windows takes for a device), so that nothing outside can even be named. Then the file
// system resolves it, and whatever a symbolic link or junction leads outside the folder is
// refused all the same.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path below the downloads folder that `encoded` (the request's path after "/downloads/",
// without the query) names, percent-decoded, as segments joined by '/'; empty for the folder
// itself. Nothing when the path is not one a download can have.
std::optional<std::string> decodeDownloadPath(std::string_view encoded);

enum class DownloadKind { missing, folder, file };

struct ResolvedDownload {
  DownloadKind kind = DownloadKind::missing;
  std::filesystem::path path;  // the file's or the folder's resolved path
};

// Resolves `relative` (from decodeDownloadPath) under `root`. Missing unless the resolved path
// lies inside the resolved root and is a regular file, or the root itself.
ResolvedDownload resolveDownload(const std::filesystem::path& root, std::string_view relative);

// The regular files directly in the folder `root` (symbolic links out of it left out), by name.
std::vector<std::string> listDownloads(const std::filesystem::path& root);
