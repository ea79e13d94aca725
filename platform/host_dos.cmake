# The host files, directories and child programs.
target_sources(kvcore PRIVATE host_paths.cc host_dos.cc read_ahead.cc)
target_sources(kv_tests PRIVATE host_dos_test.cc host_dos_prepared_test.cc)
