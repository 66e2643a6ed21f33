# The node server: telnet callers on a loopback port and browser callers
# through its web door, each on a node of the add-on.  Made once the rest of
# this directory has defined the host-game stand-in.
#
# It is a demo tool started once, not a program each node runs, and the
# archive of libwebsockets would drag OpenSSL's in: it links Debian's shared
# libraries even in a static build.
# The cross build takes the arm64 headers setup-packages.sh unpacked beside
# the build (they cannot be installed beside the native ones) and the arm64
# library installed in the multiarch directory.
set(cross_libwebsockets ${CMAKE_SOURCE_DIR}/build-aarch64-deps/libwebsockets)
if(CMAKE_CROSSCOMPILING AND EXISTS ${cross_libwebsockets}/usr/include/lws_config.h)
  find_library(LIBWEBSOCKETS_LIBRARY NAMES libwebsockets.so.17 REQUIRED)
  add_library(cross_libwebsockets INTERFACE)
  target_include_directories(cross_libwebsockets SYSTEM BEFORE INTERFACE ${cross_libwebsockets}/usr/include)
  target_link_libraries(cross_libwebsockets INTERFACE ${LIBWEBSOCKETS_LIBRARY})
  add_library(PkgConfig::LIBWEBSOCKETS ALIAS cross_libwebsockets)
elseif(CMAKE_CROSSCOMPILING)
  pkg_check_modules(LIBWEBSOCKETS IMPORTED_TARGET libwebsockets)
  if(NOT LIBWEBSOCKETS_FOUND)
    message(FATAL_ERROR "No libwebsockets for the target: ./setup-packages.sh --cross unpacks its headers "
                        "into ${cross_libwebsockets}")
  endif()
else()
  pkg_check_modules(LIBWEBSOCKETS REQUIRED IMPORTED_TARGET libwebsockets)
endif()

# The page: our own files and the terminal's script and style from the
# pinned npm package (setup-packages.sh runs `npm ci` in web/), copied
# beside the program as web/, where it looks for them.
set(CASTLE_XTERM_DIR "${CMAKE_SOURCE_DIR}/web/node_modules/@xterm/xterm"
    CACHE PATH "The @xterm/xterm package the web door's page uses")
set(web_page_dir ${CMAKE_BINARY_DIR}/bin/web)
set(web_page_sources ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/terminal.js)
set(web_page_files ${web_page_dir}/index.html ${web_page_dir}/terminal.js)
if(EXISTS ${CASTLE_XTERM_DIR}/lib/xterm.js)
  list(APPEND web_page_sources ${CASTLE_XTERM_DIR}/lib/xterm.js ${CASTLE_XTERM_DIR}/css/xterm.css)
  list(APPEND web_page_files ${web_page_dir}/xterm.js ${web_page_dir}/xterm.css)
else()
  message(STATUS "No @xterm/xterm in ${CASTLE_XTERM_DIR} (npm ci in web/): the web door's page will lack its terminal")
endif()
add_custom_command(OUTPUT ${web_page_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${web_page_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${web_page_sources} ${web_page_dir}
    DEPENDS ${web_page_sources} VERBATIM)
add_custom_target(web_page ALL DEPENDS ${web_page_files})

function(add_node_server)
  if(TARGET host_standin)
    add_executable(node_server ${CMAKE_CURRENT_SOURCE_DIR}/node_server.cpp ${CMAKE_CURRENT_SOURCE_DIR}/web_door.cpp)
    target_link_libraries(node_server PRIVATE host_standin castle_record platform PkgConfig::LIBWEBSOCKETS)
    add_dependencies(node_server web_page)
  endif()
endfunction()
cmake_language(DEFER CALL add_node_server)
