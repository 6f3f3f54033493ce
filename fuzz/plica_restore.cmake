# The restore path of plica: any packed stream in, its bytes or "damaged" out.
brevia_add_fuzzer(plica_restore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plica_restore_fuzz.cpp
  LIBS plica_framing
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/plica_restore)
