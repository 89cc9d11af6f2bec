# quorv_platform_sources(<out-var> <dir>): the .cpp files of <dir> for this platform. Files
# ending in _posix.cpp are built only on POSIX, files ending in _win.cpp only on Windows, all
# others everywhere. New files need no edit here.
function(quorv_platform_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(picked "")
  foreach(f IN LISTS all)
    get_filename_component(name "${f}" NAME)
    if(name MATCHES "_win\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(name MATCHES "_posix\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND picked "${f}")
  endforeach()
  set(${out} "${picked}" PARENT_SCOPE)
endfunction()
