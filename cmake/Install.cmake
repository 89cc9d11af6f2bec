# What `cmake --install` puts where, and so what the packages hold.
#
# Windows (the zip): server.exe, quorv-chat.exe, quorv-updater.exe and quorv-web.exe side by
# side with the read-me and the licence. Linux (the .deb and the tarball, under the prefix, /usr
# in the release presets): the server as bin/quorv-server, since a program called `server` must
# not land on PATH, the chat client, the updater and quorv-web, the systemd units, and the
# read-me, the licence in Debian's form and the changelog under share/doc/quorv.
#
# With QUORV_DOWNLOADS_DIR (scripts/package.sh sets it when it signs the clients), its files,
# the signed clients for both platforms, go where quorv-web looks for them by itself
# (web/downloads_folder.h): `downloads` beside quorv-web.exe, lib/quorv/downloads under the
# Linux prefix.
include(GNUInstallDirs)

function(quorv_install_downloads destination)
  if(QUORV_DOWNLOADS_DIR)
    # Read when installing: package.sh fills it after configuring.
    install(DIRECTORY ${QUORV_DOWNLOADS_DIR}/ DESTINATION ${destination})
  endif()
endfunction()

# Directories that the install creates are world-readable whatever the packager's umask.
if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

if(WIN32)
  install(TARGETS server quorv-chat quorv-updater quorv-web RUNTIME DESTINATION .)
  quorv_install_downloads(downloads)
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
install(TARGETS quorv-chat quorv-updater quorv-web RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# lib, not share: the Linux client is an ELF program of this architecture. Not the multiarch
# libdir either: quorv-web finds it from its own folder, <prefix>/bin.
quorv_install_downloads(lib/quorv/downloads)
if(QUORV_DOWNLOADS_DIR)
  # The clients of the other architectures there are ELF programs that lintian would take for
  # a packaging mistake.
  install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME quorv)
endif()

# The units name the programs where this install puts them.
set(QUORV_SERVER_PATH ${CMAKE_INSTALL_FULL_BINDIR}/quorv-server)
set(QUORV_WEB_PATH ${CMAKE_INSTALL_FULL_BINDIR}/quorv-web)
set(QUORV_WEB_DOWNLOADS ${CMAKE_INSTALL_PREFIX}/lib/quorv/downloads)
set(QUORV_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(QUORV_SYSTEMD_UNIT ${PROJECT_BINARY_DIR}/quorv-server.service)
set(QUORV_WEB_SYSTEMD_UNIT ${PROJECT_BINARY_DIR}/quorv-web.service)
configure_file(packaging/linux/quorv-server.service.in ${QUORV_SYSTEMD_UNIT} @ONLY)
configure_file(packaging/linux/quorv-web.service.in ${QUORV_WEB_SYSTEMD_UNIT} @ONLY)
install(FILES ${QUORV_SYSTEMD_UNIT} ${QUORV_WEB_SYSTEMD_UNIT} DESTINATION lib/systemd/system)
if(QUORV_BUILD_TESTS)
  # systemd-analyze verify and security (exposure at most 1.0) on each unit as installed, and
  # the system calls of its program at work against its filters.
  add_test(NAME systemd_unit COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-systemd-unit.sh
                                     ${QUORV_SYSTEMD_UNIT} $<TARGET_FILE:server>)
  add_test(NAME systemd_unit_web
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-systemd-unit.sh ${QUORV_WEB_SYSTEMD_UNIT}
                   $<TARGET_FILE:quorv-web> $<TARGET_FILE:server>)
  # source: the unit files and the programs' system calls, checked in one build tree (the one
  # that ships, in scripts/test-all.sh).
  set_tests_properties(systemd_unit systemd_unit_web PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60
                                                                LABELS source)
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
