# The Windows host: Win32 files, drives and child programs, the console
# screen and keyboard, and the installer program with an entry point of its
# own that links kernel32 alone.
target_sources(kvcore PRIVATE win_names.cc win_keys.cc win_console.cc win_dos.cc)
# With data sections, mingw's compiler puts zero-filled variables into the
# file's data (46 KB of package image alone): they belong in .bss.
target_compile_options(kv_lean INTERFACE -fno-data-sections)

add_executable(kvinstall win_main.cc win_runtime.cc)
target_link_libraries(kvinstall PRIVATE kvcore)
# The compiler must not turn the loops of the memory primitives into calls
# of themselves.
set_source_files_properties(win_runtime.cc PROPERTIES COMPILE_OPTIONS "-fno-tree-loop-distribute-patterns;-fno-builtin")
target_link_options(kvinstall PRIVATE
  -nostdlib -nostartfiles -Wl,-e,KvStart -Wl,--gc-sections -Wl,--subsystem,console
  -Wl,--no-insert-timestamp -s)
target_link_libraries(kvinstall PRIVATE kernel32 gcc)
set_target_properties(kvinstall PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_command(TARGET kvinstall POST_BUILD
  COMMAND sh -c "echo \"kvinstall.exe: $(stat -c %s $<TARGET_FILE:kvinstall>) bytes (the stub may hold ${KV_STUB_END})\""
  VERBATIM)
add_test(NAME stub_size COMMAND sh -c "test $(stat -c %s $<TARGET_FILE:kvinstall>) -le ${KV_STUB_END}")

# The Windows host's own tests, with a small runner of their own; ctest runs
# them under wine (cmake/wine-run.sh).
add_executable(kv_win_tests win_test_main.cc win_names_test.cc win_keys_test.cc win_console_test.cc
  win_dos_test.cc win_runtime_test.cc win_runtime.cc)
target_link_libraries(kv_win_tests PRIVATE kv_roomy kvcore)
target_link_options(kv_win_tests PRIVATE -static)
set_target_properties(kv_win_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME win_unit COMMAND kv_win_tests)

# The command interpreter that the upgrade cases under wine name in COMSPEC.
add_executable(kvcomspec ${CMAKE_SOURCE_DIR}/tests/kvcomspec_windows.cc)
target_link_libraries(kvcomspec PRIVATE kv_roomy)
target_link_options(kvcomspec PRIVATE -static)
set_target_properties(kvcomspec PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
