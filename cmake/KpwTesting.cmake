# kpw_add_test(<name> SOURCES <files...> LIBS <targets...> LABELS unit|gui [<labels...>]
#              [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [LINUX_ONLY <reason>])
# Builds a QtTest executable and registers it whole: every test function of the suite runs.
# Every test runs on the offscreen platform so that no display is needed, with a home folder of its own so
# that suites running side by side never share the user's settings file. In the Windows edition a LINUX_ONLY
# suite is not built; it is registered as skipped, with its reason.
# Labels: the kind, `unit` (one module in process, some with the reference service or the simulator) or
# `gui` (the program's windows, as the operator uses them), and the module, the name of the test folder.
# The end-to-end journeys (`e2e`) and the fuzz drivers (`fuzz`) register themselves.
function(kpw_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LINUX_ONLY" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  set(kinds ${ARG_LABELS})
  list(FILTER kinds INCLUDE REGEX "^(unit|gui)$")
  list(LENGTH kinds kind_count)
  if(NOT kind_count EQUAL 1)
    message(FATAL_ERROR "kpw_add_test(${name}): LABELS must hold one kind, unit or gui")
  endif()
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  list(APPEND ARG_LABELS ${module})
  list(REMOVE_DUPLICATES ARG_LABELS)
  if(WIN32 AND ARG_LINUX_ONLY)
    kpw_linux_only(${name} "${ARG_LINUX_ONLY}")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kpw_settings Qt6::Test ${ARG_LIBS})
  if(WIN32 AND KPW_QT_FRENCH_CATALOGUE)
    # The Windows Qt has no translations folder: Qt's catalogue is looked for beside the program.
    file(COPY ${KPW_QT_FRENCH_CATALOGUE} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/translations)
  endif()
  if(WIN32 AND KPW_PG_PREFIX)
    # The QPSQL driver is not in Qt's plugin folder, and Wine keeps QT_PLUGIN_PATH from Windows programs: it
    # is found beside the program, as in the installation.
    file(COPY ${KPW_PG_PREFIX}/plugins/sqldrivers/qsqlpsql.dll DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/sqldrivers)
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

# A suite of the Linux edition that the Windows edition cannot run: listed among the skipped tests, and its
# output gives the reason.
function(kpw_linux_only name reason)
  add_test(NAME ${name} COMMAND bash -c "echo 'Linux only: ${reason}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS linux-only)
endfunction()
