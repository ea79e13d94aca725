# The host terminal: presentation and keyboard.
target_sources(kvcore PRIVATE key_decoder.cc screen_diff.cc host_terminal.cc)
target_link_libraries(kvcore PUBLIC tinfo)
target_sources(kv_tests PRIVATE key_decoder_test.cc screen_diff_test.cc)
