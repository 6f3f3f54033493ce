# Block codec benchmark: CX_COMPRESS at every level and CX_DECOMPRESS against
# zlib (and zstd when its headers are on the machine), on the same data.
find_package(ZLIB REQUIRED)
add_executable(codec_bench ${CMAKE_CURRENT_LIST_DIR}/codec_bench.cpp)
target_link_libraries(codec_bench PRIVATE brevia::codec brevia::test_support benchmark::benchmark ZLIB::ZLIB)
target_compile_definitions(codec_bench PRIVATE BREVIA_CORPUS_DIR="${BREVIA_CORPUS_DIR}")
find_path(ZSTD_INCLUDE_DIR zstd.h)
find_library(ZSTD_LIBRARY zstd)
if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
  target_include_directories(codec_bench PRIVATE ${ZSTD_INCLUDE_DIR})
  target_link_libraries(codec_bench PRIVATE ${ZSTD_LIBRARY})
  target_compile_definitions(codec_bench PRIVATE BREVIA_BENCH_ZSTD=1)
endif()
