# Phantom slice analysis: one 480 × 600 slice, the six slices of one scan on each code path, their smoothing
# and threshold alone, the arithmetic floors of that smoothing, OpenCV's filter2D of the same kernel when
# OpenCV is installed (only for measuring: nothing else uses it), and the end-of-scan evaluation of 24 stored
# frames. Run: bash scripts/build.sh build && taskset -c 3 build/bench/bench_analysis. Against an earlier version
# of the smoothing: bash scripts/smoothing-beside.sh REVISION.
add_executable(bench_analysis ${CMAKE_CURRENT_LIST_DIR}/bench_analysis.cpp
                              ${CMAKE_SOURCE_DIR}/tests/calibration/SyntheticSlices.cpp)
target_compile_options(bench_analysis PRIVATE -ffp-contract=off -fno-fast-math)
target_link_libraries(bench_analysis PRIVATE benchmark::benchmark kpw_calibration kpw_analysis kpw_settings)
set_target_properties(bench_analysis PROPERTIES AUTOMOC OFF)
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  target_compile_definitions(bench_analysis PRIVATE KPW_WITH_OPENCV)
  target_include_directories(bench_analysis SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(bench_analysis PRIVATE ${OpenCV_LIBS})
else()
  message(STATUS "OpenCV not found: bench_analysis runs without the filter2D comparison")
endif()
# Another tree's smoothing timed beside this one's, round by round in one process: on a shared machine the
# figures of separate runs move by a third, the ratio of two versions taking turns by a few per cent.
set(KPW_SMOOTHING_BESIDE "" CACHE PATH "A source tree whose smoothing bench_analysis times beside this one's")
if(KPW_SMOOTHING_BESIDE)
  target_sources(bench_analysis PRIVATE ${CMAKE_CURRENT_LIST_DIR}/smoothing_beside.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/smoothing_beside.cpp PROPERTIES
                              COMPILE_OPTIONS "-iquote;${KPW_SMOOTHING_BESIDE}")
  target_compile_definitions(bench_analysis PRIVATE KPW_SMOOTHING_BESIDE="${KPW_SMOOTHING_BESIDE}")
endif()
