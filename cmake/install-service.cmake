# SPDX-License-Identifier: GPL-3.0-or-later
# Install-time part of the server component: the settings file under etc/
# (started as the example) and the systemd unit naming the installed program
# and that file. Run by `cmake --install` and cpack with:
#   korvid_source, korvid_bindir, korvid_unitdir, korvid_scratch (a build folder)
# A prefix ending in usr (/usr itself, or cpack's staging copy of it) is the
# system's: its settings live in /etc and the unit names /usr paths; any other
# prefix keeps everything below itself.
if(CMAKE_INSTALL_PREFIX MATCHES "(^|/)usr/?$")
  set(korvid_logical_prefix /usr)
  get_filename_component(korvid_etc "${CMAKE_INSTALL_PREFIX}/../etc/korvid" ABSOLUTE)
  set(korvid_logical_etc /etc/korvid)
else()
  set(korvid_logical_prefix "${CMAKE_INSTALL_PREFIX}")
  set(korvid_etc "${CMAKE_INSTALL_PREFIX}/etc/korvid")
  set(korvid_logical_etc "${korvid_etc}")
endif()
file(INSTALL DESTINATION "${korvid_etc}" TYPE FILE RENAME server.ini FILES "${korvid_source}/server.ini.example")

set(KORVID_SERVER_PROGRAM "${korvid_logical_prefix}/${korvid_bindir}/korvid-server")
set(KORVID_SERVER_CONFIG "${korvid_logical_etc}/server.ini")
string(RANDOM LENGTH 8 korvid_tag)
set(korvid_unit "${korvid_scratch}/korvid-server.service.d-${korvid_tag}/korvid-server.service")
configure_file("${korvid_source}/dist/korvid-server.service.in" "${korvid_unit}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${korvid_unitdir}" TYPE FILE FILES "${korvid_unit}")
get_filename_component(korvid_unit_dir "${korvid_unit}" DIRECTORY)
file(REMOVE_RECURSE "${korvid_unit_dir}")
