# kvpack: builds and inspects a release package. kvdemo: the demo payload.
# Both are tools (the usual freedoms) over kvcore's package format; the
# binaries land in the build root beside the installer.
add_library(kv_packtools STATIC pack.cc demo_payload.cc)
target_link_libraries(kv_packtools PUBLIC kv_roomy kvcore kv_toolfiles kv_toolhandles kv_toolhelp)

add_executable(kvpack kvpack.cc)
add_executable(kvdemo mkdemo.cc)
foreach(tool kvpack kvdemo)
  target_link_libraries(${tool} PRIVATE kv_packtools)
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
kv_install_tool(kvpack "build, list and unpack the K'Varrel release package")

target_link_libraries(kv_tests PRIVATE kv_packtools)
target_sources(kv_tests PRIVATE pack_test.cc)
# The tests also run the built tool and look for the installer beside it.
target_compile_definitions(kv_tests PRIVATE KV_TOOLS_DIR="${CMAKE_BINARY_DIR}")
