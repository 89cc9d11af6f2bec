# quorv_add_windows_resources(<target> <description>): gives a Windows program the version
# resource that Explorer's Details tab shows (version from project(), the description given
# here) and the application manifest (Windows 10/11, run as invoker), compiled by the MinGW
# resource compiler. Does nothing outside the Windows build.
function(quorv_add_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(QUORV_RC_TARGET ${target})
  set(QUORV_RC_FILENAME ${target}.exe)
  set(QUORV_RC_DESCRIPTION "${description}")
  set(QUORV_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/quorv.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the manifest while compiling the .rc; a change to it must rebuild.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QUORV_RC_MANIFEST})
endfunction()
