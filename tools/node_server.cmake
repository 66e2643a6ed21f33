# The node server: telnet callers on a loopback port, each on a node of the add-on.
# Made once the rest of this directory has defined the host-game stand-in.
function(add_node_server)
  if(TARGET host_standin)
    add_executable(node_server ${CMAKE_CURRENT_SOURCE_DIR}/node_server.cpp)
    target_link_libraries(node_server PRIVATE host_standin castle_record platform)
    node_program(node_server)
  endif()
endfunction()
cmake_language(DEFER CALL add_node_server)
