add_executable(convert_bench ${CMAKE_CURRENT_LIST_DIR}/convert_bench.cpp)
target_link_libraries(convert_bench PRIVATE brevia::convert brevia::test_support benchmark::benchmark)
target_compile_definitions(convert_bench PRIVATE BREVIA_CORPUS_DIR="${BREVIA_CORPUS_DIR}")
