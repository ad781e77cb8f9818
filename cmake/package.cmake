# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages, made by CPack from the install components
# (cmake/install.cmake): `cpack -G DEB` in a build folder writes
# korvid_<version>_<arch>.deb and korvid-server_<version>_<arch>.deb. Their
# library dependencies come from dpkg-shlibdeps.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvid)
set(CPACK_PACKAGE_VENDOR "Korvid developers")
set(CPACK_PACKAGE_CONTACT "Korvid developers <korvid@users.noreply.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian files games under /usr/games (the games layout of cmake/install.cmake);
# built with the common layout, the programs are in /usr/bin and the packages
# are filed as miscellaneous.
if(CMAKE_INSTALL_BINDIR MATCHES "games$")
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
else()
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME korvid)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "team first-person shooter in a destructible voxel world
Korvid is the client of a team game played on 512 x 512 x 64 maps of
coloured blocks that the players dig, build and blow apart: capture the
enemy intel or hold the territories. Its server browser lists the games of
a list service and of the local network.")
if(KORVID_LINK_SYSTEM_FONTS)
  # The installed fonts are links to these packages' files.
  set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "fonts-terminus, fonts-dejavu-core")
endif()

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME korvid-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "LAN game server and map tool for Korvid
korvid-server runs a game of Korvid on the local network, with bots, a
server list service and admin commands; it runs as a systemd service with
its settings in /etc/korvid/server.ini. korvid-map generates, checks and
pictures the game's VXL maps.")
set(korvid_conffiles ${CMAKE_BINARY_DIR}/dist/conffiles)
file(WRITE ${korvid_conffiles} "/etc/korvid/server.ini\n")
file(CHMOD ${korvid_conffiles} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${korvid_conffiles})

include(CPack)
