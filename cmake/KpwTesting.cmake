# kpw_add_test(<name> SOURCES <files...> LIBS <targets...> [ENVIRONMENT <VAR=value...>] [LABELS <labels...>]
#              [NO_REGISTER])
# Builds a QtTest executable and registers it (NO_REGISTER: the caller registers its parts itself).
# Every test runs on the offscreen platform so that no display is needed, with a home folder of its own so
# that suites running side by side never share the user's settings file.
function(kpw_add_test name)
  cmake_parse_arguments(ARG "NO_REGISTER" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kpw_settings Qt6::Test ${ARG_LIBS})
  if(ARG_NO_REGISTER)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${CMAKE_BINARY_DIR}/test-homes/${name};${ARG_ENVIRONMENT}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}")
endfunction()
