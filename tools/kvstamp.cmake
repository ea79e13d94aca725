# kvstamp: stamps and checks the release archive with the installer's own
# check sums. It finds the ZIP comment itself and changes nothing else.
add_library(kv_stamptool STATIC stamp.cc zip_end.cc)
target_link_libraries(kv_stamptool PUBLIC kv_roomy kvcore kv_toolfiles)

add_executable(kvstamp kvstamp.cc)
target_link_libraries(kvstamp PRIVATE kv_stamptool)
set_target_properties(kvstamp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

target_sources(kv_tests PRIVATE stamp_test.cc)
target_link_libraries(kv_tests PRIVATE kv_stamptool)
