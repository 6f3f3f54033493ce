# Compress-then-decompress round trips at every level.
brevia_add_fuzzer(codec_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codec_roundtrip_fuzz.cpp
  LIBS brevia::codec
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/codec_roundtrip)
