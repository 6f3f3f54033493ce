# CX_DECOMPRESS on hostile blocks: every method, random capacities.
brevia_add_fuzzer(codec_decompress
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec_decompress_fuzz.cpp
  LIBS brevia::codec
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/codec_decompress)
