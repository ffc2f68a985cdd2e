# One certificate save with page 2: fill, lay out, export to PDF and write the file.
add_executable(bench_certificate ${CMAKE_CURRENT_LIST_DIR}/certificate_bench.cpp)
target_link_libraries(bench_certificate PRIVATE kpw_settings kpw_certificate benchmark::benchmark)
