# CPack: `cpack` in a build folder makes that build's packages (scripts/package.sh makes them
# all). Windows: quorv-<version>-win64.zip. Linux: quorv_<version>_<arch>.deb and
# quorv-<version>-linux-<arch>.tar.gz, both holding the tree that cmake/Install.cmake lays out.
set(CPACK_PACKAGE_NAME quorv)
set(CPACK_PACKAGE_VENDOR "${QUORV_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${QUORV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN text chat server, terminal client and client updater")
# Lines of at most 80 characters, as Debian's extended description wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The server side of a small text chat for a local network. Clients find the"
  "server by a UDP broadcast to port 9000, connect over TCP to port 8000 and"
  "exchange UTF-8 lines, which the server relays to everybody under names that it"
  "derives from each client's address. The server runs as the systemd service"
  "quorv-server, sandboxed and limited to LAN addresses."
  ""
  "quorv-chat is the terminal client: it finds the server by itself, shows the"
  "conversation above an input line of its own (UTF-8, emoji included) and"
  "reconnects when the server comes back; with --plain it serves scripts."
  ""
  "The package also holds quorv-updater, which replaces a client program file by"
  "a new one and starts it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # Stripping rewrites a program and so breaks its signature: scripts/package.sh strips the
  # Windows programs itself, before it signs them.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  # The target's architecture as dpkg names it, and as the tarball and quorv-chat's platform
  # name do (client/update/platform_name.h). CPack would ask dpkg, which names the host's.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(quorv_deb_arch amd64)
    set(quorv_arch x86_64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(quorv_deb_arch arm64)
    set(quorv_arch aarch64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(quorv_deb_arch armhf)
    set(quorv_arch armhf)
  else()
    set(quorv_deb_arch "")  # a native build elsewhere: dpkg's answer is the target's
    string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} quorv_arch)
  endif()
  if(quorv_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${quorv_deb_arch})
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${quorv_arch})
  # Both packages hold the tree under the install prefix, which the unit's paths name.
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORV_MAINTAINER}")
  # Dependencies from the programs themselves (dpkg-shlibdeps), never written by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
                                         ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
                                         ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
