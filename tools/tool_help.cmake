# The tools' command lines: one table per tool gives its --help, --version
# and usage errors. The manual pages are made from --help by help2man and
# kept in docs/man, so that building and installing need no help2man;
# `cmake --build BUILD --target man_pages` makes them again.
include(GNUInstallDirs)

add_library(kv_toolhelp STATIC tool_help.cc)
target_link_libraries(kv_toolhelp PUBLIC kv_roomy)

set(KV_MAN_DIR ${CMAKE_SOURCE_DIR}/docs/man)
find_program(KV_HELP2MAN help2man)
if(KV_HELP2MAN)
  add_custom_target(man_pages)
else()
  add_custom_target(man_pages COMMAND ${CMAKE_COMMAND} -E echo "man_pages: help2man is not installed")
endif()

# `tool` installed with its manual page, whose NAME line says `summary`.
function(kv_install_tool tool summary)
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KV_MAN_DIR}/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(KV_HELP2MAN)
    add_custom_target(${tool}_page
      COMMAND ${KV_HELP2MAN} --no-info --name=${summary} --output=${KV_MAN_DIR}/${tool}.1
              $<TARGET_FILE:${tool}>
      VERBATIM)
    add_dependencies(${tool}_page ${tool})
    add_dependencies(man_pages ${tool}_page)
  endif()
endfunction()

target_sources(kv_tests PRIVATE tool_help_test.cc)
target_link_libraries(kv_tests PRIVATE kv_toolhelp)
# The tests render the pages and install into a folder of their own.
target_compile_definitions(kv_tests PRIVATE KV_MAN_DIR="${KV_MAN_DIR}" KV_CMAKE="${CMAKE_COMMAND}")
