# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` lays out, in two components that are the two Debian
# packages (cmake/package.cmake):
#   client  korvid: the client, its generated assets, the map viewer helper,
#           the desktop entry, icons, AppStream metainfo and its manual page;
#   server  korvid-server: the server, korvid-map, their manual pages, the
#           example settings, the systemd unit and the list service's news
#           picture.
# The programs go to BINDIR and the game data to DATADIR/korvid, so a Debian
# games layout (-DCMAKE_INSTALL_BINDIR=games -DCMAKE_INSTALL_DATADIR=share/games)
# moves them; the files desktops, man and the package tools read (applications,
# icons, metainfo, man pages, docs) stay below DATAROOTDIR, where those tools
# look. The prefix may change at install time; the folders below it may not
# (the client was built knowing where its assets lie from its own folder).

set(KORVID_DESKTOP_ID org.korvid.Korvid)
# The date the manual pages, the metainfo release and the package changelog
# carry: the day of this version.
set(KORVID_RELEASE_DATE 2027-01-03)

# Fonts: the build's runtime folder has copies (so it runs on its own); an
# install links to the system's files, which the package depends on.
option(KORVID_LINK_SYSTEM_FONTS "Install the fonts as links to the system's font files instead of copies" ON)

set(korvid_gen ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${korvid_gen})

# --- client ---
install(TARGETS korvid RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(TARGETS korvid-map-view RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/korvid COMPONENT client)
install(DIRECTORY ${KORVID_RUNTIME_DIR}/png ${KORVID_RUNTIME_DIR}/kv6 ${KORVID_RUNTIME_DIR}/wav
        DESTINATION ${CMAKE_INSTALL_DATADIR}/korvid COMPONENT client PATTERN "news.png" EXCLUDE)
if(KORVID_LINK_SYSTEM_FONTS)
  # Links are made at install time: relative ones for a /usr prefix (a
  # package, whose links must stay inside the system's tree), absolute ones
  # anywhere else.
  install(CODE "
    set(korvid_fonts \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/korvid/fonts\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${korvid_fonts}\")
    foreach(pair \"Fixedsys.ttf=${KORVID_FONT_TERMINUS}\" \"Terminal.ttf=${KORVID_FONT_DEJAVU_MONO}\")
      string(REGEX REPLACE \"=.*\" \"\" name \"\${pair}\")
      string(REGEX REPLACE \"^[^=]*=\" \"\" target \"\${pair}\")
      if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\" AND target MATCHES \"^/usr/\")
        file(RELATIVE_PATH target \"/usr/${CMAKE_INSTALL_DATADIR}/korvid/fonts\" \"\${target}\")
      endif()
      message(STATUS \"Installing: \$ENV{DESTDIR}\${korvid_fonts}/\${name} -> \${target}\")
      file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${korvid_fonts}/\${name}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${korvid_fonts}/\${name}\")
    endforeach()
  " COMPONENT client)
else()
  install(DIRECTORY ${KORVID_RUNTIME_DIR}/fonts DESTINATION ${CMAKE_INSTALL_DATADIR}/korvid COMPONENT client)
endif()

configure_file(${CMAKE_SOURCE_DIR}/dist/korvid.metainfo.xml.in ${korvid_gen}/${KORVID_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/dist/korvid.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
        COMPONENT client)
install(FILES ${korvid_gen}/${KORVID_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo
        COMPONENT client)
foreach(size 16 32 48 64 128 256)
  install(FILES ${KORVID_RUNTIME_DIR}/png/icon/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME korvid.png
          COMPONENT client)
endforeach()

# --- server ---
install(TARGETS korvid-server korvid-map RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${KORVID_RUNTIME_DIR}/png/news.png DESTINATION ${CMAKE_INSTALL_DATADIR}/korvid/png COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server.ini.example
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvid-server COMPONENT server)
# The service: its settings file (a conffile of the package, started as the
# example) and its unit, which names the installed program and that file;
# both depend on the prefix of the install, so they are made at install time.
set(KORVID_SYSTEMD_UNITDIR lib/systemd/system CACHE STRING "Where the systemd unit goes, below the prefix")
install(CODE "set(korvid_source \"${CMAKE_SOURCE_DIR}\")
              set(korvid_bindir \"${CMAKE_INSTALL_BINDIR}\")
              set(korvid_unitdir \"${KORVID_SYSTEMD_UNITDIR}\")
              set(korvid_scratch \"${korvid_gen}\")
              include(\"${CMAKE_SOURCE_DIR}/cmake/install-service.cmake\")"
        COMPONENT server)

# --- both: manual pages (gzipped as Debian ships them), copyright, changelog ---
find_program(KORVID_GZIP gzip REQUIRED)
set(korvid_docs_client ${CMAKE_SOURCE_DIR}/man/korvid.6)
set(korvid_docs_server ${CMAKE_SOURCE_DIR}/man/korvid-server.6 ${CMAKE_SOURCE_DIR}/man/korvid-map.1)
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${korvid_gen}/changelog @ONLY)
set(korvid_compressed)
foreach(component client server)
  foreach(page ${korvid_docs_${component}})
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section "${name}")
    add_custom_command(OUTPUT ${korvid_gen}/${name}.gz
                       COMMAND ${KORVID_GZIP} -9nc ${page} > ${korvid_gen}/${name}.gz
                       DEPENDS ${page} COMMENT "Compressing the manual page ${name}")
    list(APPEND korvid_compressed ${korvid_gen}/${name}.gz)
    install(FILES ${korvid_gen}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
endforeach()
add_custom_command(OUTPUT ${korvid_gen}/changelog.gz COMMAND ${KORVID_GZIP} -9nc ${korvid_gen}/changelog >
                   ${korvid_gen}/changelog.gz DEPENDS ${korvid_gen}/changelog)
add_custom_target(korvid_docs ALL DEPENDS ${korvid_compressed} ${korvid_gen}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${korvid_gen}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvid COMPONENT client)
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${korvid_gen}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvid-server COMPONENT server)
