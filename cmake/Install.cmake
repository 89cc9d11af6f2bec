# What `cmake --install` puts where, and so what the packages hold.
#
# Windows (the zip): server.exe, quorv-chat.exe and quorv-updater.exe side by side with the
# read-me and the licence. Linux (the .deb and the tarball, under the prefix, /usr in the
# release presets): the server as bin/quorv-server, since a program called `server` must not
# land on PATH, the chat client and the updater, the systemd unit, and the read-me, the licence in Debian's form and the changelog
# under share/doc/quorv.
include(GNUInstallDirs)

# Directories that the install creates are world-readable whatever the packager's umask.
if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

if(WIN32)
  install(TARGETS server quorv-chat quorv-updater RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()

# install(TARGETS) can't rename, so the server goes in as a program file; `--strip` (and
# CPack's CPACK_STRIP_FILES) strips it as install(TARGETS) would.
install(PROGRAMS $<TARGET_FILE:server> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quorv-server)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\"
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorv-server\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(TARGETS quorv-chat quorv-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The unit names the server where this install puts it.
set(QUORV_SERVER_PATH ${CMAKE_INSTALL_FULL_BINDIR}/quorv-server)
set(QUORV_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(QUORV_SYSTEMD_UNIT ${PROJECT_BINARY_DIR}/quorv-server.service)
configure_file(packaging/linux/quorv-server.service.in ${QUORV_SYSTEMD_UNIT} @ONLY)
install(FILES ${QUORV_SYSTEMD_UNIT} DESTINATION lib/systemd/system)
if(QUORV_BUILD_TESTS)
  # systemd-analyze verify and security (exposure at most 1.0) on the unit as installed.
  add_test(NAME systemd_unit COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-systemd-unit.sh
                                     ${QUORV_SYSTEMD_UNIT} $<TARGET_FILE:server>)
  # source: the unit file and the server's system calls, checked in one build tree (the one
  # that ships, in scripts/test-all.sh).
  set_tests_properties(systemd_unit PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS source)
endif()

# Debian's changelog: one entry for this version, dated by SOURCE_DATE_EPOCH when it is set
# (scripts/package.sh sets it to the commit's time, so a rebuild gives the same entry), and
# compressed as Debian policy asks (gzip -9n: no name or time stamp in the header).
string(TIMESTAMP QUORV_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES README.md packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
