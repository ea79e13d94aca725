# kvpictures: the text pictures of the pages, drawn on the virtual PC.
add_library(kv_pictures STATIC page_pictures.cc)
target_link_libraries(kv_pictures PUBLIC kv_virtual kv_packtools)
add_executable(kvpictures kvpictures.cc)
target_link_libraries(kvpictures PRIVATE kv_pictures)
set_target_properties(kvpictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(kv_tests PRIVATE kv_pictures)
target_sources(kv_tests PRIVATE page_pictures_test.cc)
target_compile_definitions(kv_tests PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
