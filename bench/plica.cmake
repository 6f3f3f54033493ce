# Whole-process comparison of plica with gzip: bench/plica_vs_gzip.sh runs
# it; plica_payload makes its BMP payload from the corpus GIFs.
add_executable(plica_payload ${CMAKE_CURRENT_LIST_DIR}/plica_payload.cpp)
target_link_libraries(plica_payload PRIVATE brevia::test_support)
