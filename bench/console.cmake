# The console: the end-of-scan handling, the processor use of a long wait, and the time to the login window.
# Run: bash scripts/build.sh build && build/bench/bench_console
add_executable(bench_console ${CMAKE_CURRENT_LIST_DIR}/bench_console.cpp)
target_compile_definitions(bench_console PRIVATE KPW_SIMULATOR_PATH="$<TARGET_FILE:TessaronCoreSim>")
target_link_libraries(bench_console PRIVATE benchmark::benchmark kpw_main kpw_login kpw_session kpw_core kpw_common
                                            kpw_calibration kpw_settings Qt6::Test)
add_dependencies(bench_console TessaronCoreSim)

# Fifty failed calibrations in a row in one process: resident memory after runs 1, 10, 25 and 50.
# Run: build/bench/bench_fifty_calibrations   (about a minute and a half)
add_executable(bench_fifty_calibrations ${CMAKE_CURRENT_LIST_DIR}/bench_fifty_calibrations.cpp)
target_compile_definitions(bench_fifty_calibrations PRIVATE KPW_SIMULATOR_PATH="$<TARGET_FILE:TessaronCoreSim>")
target_link_libraries(bench_fifty_calibrations PRIVATE benchmark::benchmark kpw_main kpw_login kpw_session kpw_core kpw_common
                                                       kpw_simulator_control kpw_settings Qt6::Test)
add_dependencies(bench_fifty_calibrations TessaronCoreSim)
