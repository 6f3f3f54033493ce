# The restore path of plica: any packed stream in, its bytes or "damaged" out.
# Seeds, each packed by plica: empty.brv (an empty file), one-byte-stored.brv
# ("B"), text.brv (the first 3000 bytes of plica/framing.cpp), text-cut.brv
# (its first 600 bytes), two-frames-zeros.brv (126000 zero bytes),
# full-block-and-tail.brv (63000 zero bytes and "tail").
brevia_add_fuzzer(plica_restore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plica_restore_fuzz.cpp
  LIBS plica_framing
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/plica_restore)
