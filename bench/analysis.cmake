# Phantom slice analysis: one 480 × 600 slice, the six slices of one scan, and the end-of-scan evaluation of
# 24 stored frames.
# Run: bash scripts/build.sh build && build/bench/bench_analysis
add_executable(bench_analysis ${CMAKE_CURRENT_LIST_DIR}/bench_analysis.cpp
                              ${CMAKE_SOURCE_DIR}/tests/calibration/SyntheticSlices.cpp)
target_compile_options(bench_analysis PRIVATE -ffp-contract=off -fno-fast-math)
target_link_libraries(bench_analysis PRIVATE benchmark::benchmark benchmark::benchmark_main kpw_calibration
                                             kpw_analysis kpw_settings)
set_target_properties(bench_analysis PROPERTIES AUTOMOC OFF)
