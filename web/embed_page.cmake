# Writes OUTPUT, a C++ source holding the files FILES (a ;-list) as the page's assets (see
# page_assets.h). Run at build time, so that a change to a page file rebuilds the program.
# INVISIBLE: the list of characters that both chat clients show as their code
# (common/invisible_characters.inc), written into app.js in place of its placeholder.

# The list's ranges as JavaScript: "[0x00AD, 0x00AD], ...".
file(STRINGS "${INVISIBLE}" ranges REGEX "^{0x[0-9A-F]+, 0x[0-9A-F]+},")
set(invisible "")
foreach(line IN LISTS ranges)
  string(REGEX MATCH "^{(0x[0-9A-F]+), (0x[0-9A-F]+)}," _ "${line}")
  if(invisible)
    string(APPEND invisible ", ")
  endif()
  string(APPEND invisible "[${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}]")
endforeach()
if(NOT invisible)
  message(FATAL_ERROR "embed_page.cmake: no ranges in ${INVISIBLE}")
endif()
set(placeholder "/* @INVISIBLE_CHARACTERS@ */")

set(entries "")
set(arrays "")
set(index 0)
set(count 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "embed_page.cmake: no content type for ${name}")
  endif()
  file(READ "${file}" content)
  if(name STREQUAL "app.js")
    string(FIND "${content}" "${placeholder}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "embed_page.cmake: app.js lacks ${placeholder}")
    endif()
    string(REPLACE "${placeholder}" "${invisible}" content "${content}")
  endif()
  string(HEX "${content}" hex)
  string(LENGTH "${content}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char kAsset${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"/${name}\", \"${type}\", {kAsset${index}, ${size}}},\n")
  math(EXPR count "${count} + 1")
  if(name STREQUAL "index.html")
    string(APPEND entries "    {\"/\", \"${type}\", {kAsset${index}, ${size}}},\n")
    math(EXPR count "${count} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from web/page/ by web/embed_page.cmake: edit the page's files, not this.\n"
  "#include \"page_assets.h\"\n\n"
  "#include <array>\n\n"
  "namespace {\n\n${arrays}\n"
  "const std::array<PageAsset, ${count}> kAssets = {{\n${entries}}};\n\n"
  "}  // namespace\n\n"
  "const PageAsset* findPageAsset(std::string_view path) {\n"
  "  for (const PageAsset& asset : kAssets) {\n"
  "    if (asset.path == path) return &asset;\n"
  "  }\n"
  "  return nullptr;\n"
  "}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
