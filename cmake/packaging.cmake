# The Debian package (./run-package.sh runs `cpack -G DEB` in a release
# build): the add-on directory /opt/castle as `cmake --install` fills it,
# the demo tools in /opt/castle/demo, the manual pages and the sysop's
# examples (unit files, the inetd line) in /usr/share.
#
# The package's own files are a component left out of a plain
# `cmake --install`, so installing from source into a prefix of one's own
# still writes nothing outside it.

# Run again by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS):
# the title screen and the empty roll of knights are the sysop's data, made
# by the maintainer script where missing, never shipped where an upgrade
# would overwrite them.
if(CPACK_TEMPORARY_INSTALL_DIRECTORY)
  file(GLOB staged_data LIST_DIRECTORIES false
       "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/opt/castle/KNIGHT.DAT"
       "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/opt/castle/CASTLE.ANS")
  if(staged_data)
    file(REMOVE ${staged_data})
  endif()
  # Only /opt/castle and /usr/share belong in the package.
  file(GLOB staged_roots "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/*")
  foreach(root IN LISTS staged_roots)
    get_filename_component(root_name "${root}" NAME)
    if(NOT root_name MATCHES "^(opt|usr)$")
      file(REMOVE_RECURSE "${root}")
    endif()
  endforeach()
  return()
endif()

set(package_name castle-of-vask)
set(package_doc_dir /usr/share/doc/${package_name})

install(TARGETS vaskhost RUNTIME DESTINATION demo COMPONENT package EXCLUDE_FROM_ALL)
if(TARGET node_server)
  install(TARGETS node_server RUNTIME DESTINATION demo COMPONENT package EXCLUDE_FROM_ALL)
  # The web door's page beside it, where node_server looks for it.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/web/ DESTINATION demo/web COMPONENT package EXCLUDE_FROM_ALL)
endif()
# The shipped title screen: the maintainer script puts it into the add-on
# directory only where there is none, so an upgrade keeps the sysop's own.
install(FILES ${CMAKE_BINARY_DIR}/data/CASTLE.ANS DESTINATION default COMPONENT package EXCLUDE_FROM_ALL)
foreach(page castle.1 castle-node-server.1 vaskhost.1 castle-spy.8 castle-install.8)
  string(REGEX REPLACE ".*\\." "" section ${page})
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  set(packed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND gzip -9n -c ${source} > ${packed}
      DEPENDS ${source} VERBATIM)
  list(APPEND packed_pages ${packed})
  install(FILES ${packed} DESTINATION /usr/share/man/man${section} COMPONENT package EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${packed_pages})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/contrib/vask.socket
              ${CMAKE_SOURCE_DIR}/contrib/vask@.service ${CMAKE_SOURCE_DIR}/contrib/inetd.conf
        DESTINATION ${package_doc_dir} COMPONENT package EXCLUDE_FROM_ALL)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/contrib/vask-node DESTINATION ${package_doc_dir}/examples
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/contrib/debian/copyright DESTINATION ${package_doc_dir}
        COMPONENT package EXCLUDE_FROM_ALL)
# What lintian reports that the castle does on purpose (see the file).
install(FILES ${CMAKE_SOURCE_DIR}/contrib/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME ${package_name} COMPONENT package EXCLUDE_FROM_ALL)
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/contrib/debian/changelog > ${changelog}
    DEPENDS ${CMAKE_SOURCE_DIR}/contrib/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${package_doc_dir} COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Castle of V.A.S.K. maintainers <castle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "castle add-on module for the Vaskmire BBS door game")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The Castle of V.A.S.K. is an add-on for the Vaskmire door game: shops,\n"
    "a trainer and level masters, a sage, a palace with a king and his\n"
    "knights, a cutthroat's guild and an arena. The host game runs it for one\n"
    "caller on one node, over a telnet socket, standard I/O or a serial line.\n"
    "\n"
    "The programs live in the add-on directory /opt/castle: castle (and its\n"
    "CASTLE.EXE name), the sysop's installer and castle-spy, with a telnet\n"
    "node server (and its web door) and a host-game stand-in for trying it\n"
    "out in /opt/castle/demo.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/contrib/debian/postinst ${CMAKE_SOURCE_DIR}/contrib/debian/postrm)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/castle)
set(CPACK_INSTALL_PREFIX /opt/castle)
set(CPACK_SET_DESTDIR ON)  # the /usr/share destinations land in the package, not on this machine
set(CPACK_STRIP_FILES ON)
# Everything in one package: what `cmake --install` puts in the add-on
# directory and the package's own files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified package)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})
include(CPack)
