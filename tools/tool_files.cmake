# The host files of the release tools: one reader of hostile input, one
# write-then-rename, shared by kvpack and kvstamp.
add_library(kv_toolfiles STATIC tool_files.cc)
target_link_libraries(kv_toolfiles PUBLIC kv_roomy)

target_link_libraries(kv_tests PRIVATE kv_toolfiles)
target_sources(kv_tests PRIVATE tool_files_test.cc tools_run_test.cc)
# The tool runs need both tools built beside the installer.
add_dependencies(kv_tests kvpack kvstamp)
