# The demo release in the build folder's demo/: the installer packed with the
# demo payload beside the stamped release archive. `make demo` starts it; the
# end-to-end tests install from it.
add_custom_target(demo_release
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/demo-release.sh ${CMAKE_BINARY_DIR}
  VERBATIM)
add_dependencies(demo_release kvinstall kvpack kvstamp kvdemo)
