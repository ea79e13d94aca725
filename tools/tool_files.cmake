# The host files of the release tools: one reader of hostile input, one
# write-then-rename, shared by kvpack and kvstamp.
add_library(kv_toolfiles STATIC tool_files.cc)
target_link_libraries(kv_toolfiles PUBLIC kv_roomy kvcore)

target_link_libraries(kv_tests PRIVATE kv_toolfiles)
target_sources(kv_tests PRIVATE tool_files_test.cc tools_run_test.cc)
# The tool runs need both tools built beside the installer.
add_dependencies(kv_tests kvpack kvstamp)

# A shim for the tool runs: every call of the tools interrupted every other
# time, every read and write cut short. Loaded with LD_PRELOAD into the
# tools, which may be built with the sanitizers; the shim is not.
add_library(kv_short_io_shim MODULE short_io_shim.cc)
target_compile_options(kv_short_io_shim PRIVATE -O2 -Wall -fno-sanitize=all)
target_link_options(kv_short_io_shim PRIVATE -fno-sanitize=all)
target_link_libraries(kv_short_io_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(kv_tests kv_short_io_shim)
target_compile_definitions(kv_tests PRIVATE KV_SHIM_PATH="$<TARGET_FILE:kv_short_io_shim>")
