# Cost of writing a request and reading a reply, the work the client adds to every web-service call.
add_executable(bench_webservice ${PROJECT_SOURCE_DIR}/tests/webservice/bench_SoapEnvelope.cpp)
target_link_libraries(bench_webservice PRIVATE kpw_settings kpw_webservice benchmark::benchmark)
