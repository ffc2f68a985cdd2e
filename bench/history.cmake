# The calibration history at a clinic's scale (100,000 generated runs): the window's first rows, a probe's
# filter, the CSV export of every run, and the memory the window takes.
# Run: build/bench/bench_history
add_executable(bench_history ${CMAKE_CURRENT_LIST_DIR}/bench_history.cpp)
target_link_libraries(bench_history PRIVATE benchmark::benchmark kpw_historywindow kpw_history kpw_widgets kpw_common
                                            kpw_settings)
