# kvstamp: stamps and checks the release archive with the installer's own
# check sums. libzip finds and sets the ZIP comment; the installer does not
# link it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

add_library(kv_stamptool STATIC stamp.cc)
target_link_libraries(kv_stamptool PUBLIC kv_roomy kvcore PRIVATE PkgConfig::LIBZIP)

add_executable(kvstamp kvstamp.cc)
target_link_libraries(kvstamp PRIVATE kv_stamptool)
set_target_properties(kvstamp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

target_sources(kv_tests PRIVATE stamp_test.cc)
target_link_libraries(kv_tests PRIVATE kv_stamptool PkgConfig::LIBZIP)
