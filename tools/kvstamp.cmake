# kvstamp: stamps and checks the release archive with the installer's own
# check sums. It finds the ZIP comment itself and changes nothing else.
# The search for the archive's end stands alone, for its fuzz target.
add_library(kv_zipend STATIC zip_end.cc)
target_link_libraries(kv_zipend PUBLIC kv_roomy kv_toolfiles)

add_library(kv_stamptool STATIC stamp.cc)
target_link_libraries(kv_stamptool PUBLIC kv_roomy kvcore kv_toolfiles kv_toolhandles kv_toolhelp kv_zipend)

add_executable(kvstamp kvstamp.cc)
target_link_libraries(kvstamp PRIVATE kv_stamptool)
set_target_properties(kvstamp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
kv_install_tool(kvstamp "stamp and check the K'Varrel release archive")

target_sources(kv_tests PRIVATE stamp_test.cc)
target_link_libraries(kv_tests PRIVATE kv_stamptool)
