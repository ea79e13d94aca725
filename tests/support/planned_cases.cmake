# kv_planned_cases(TARGET MACRO FILES...): gives TARGET the number of cases
# that FILES define with MACRO, as KV_PLANNED_CASES, so that a test runner
# knows how many it should run. The files are configure dependencies: a
# case added or removed counts again.
function(kv_planned_cases target macro)
  set(planned 0)
  foreach(file ${ARGN})
    file(STRINGS ${file} cases REGEX "^${macro}\\(")
    list(LENGTH cases count)
    math(EXPR planned "${planned} + ${count}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  target_compile_definitions(${target} PRIVATE KV_PLANNED_CASES=${planned})
endfunction()
