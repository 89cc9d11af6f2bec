// The page's files (web/page/), built into the program: nothing to install beside it, and a
// page that always matches the gateway serving it.
#pragma once

#include <string_view>

struct PageAsset {
  std::string_view path;  // "/app.js"; the page itself also at "/"
  std::string_view contentType;
  std::string_view body;
};

// The asset served at `path`, or null.
const PageAsset* findPageAsset(std::string_view path);
