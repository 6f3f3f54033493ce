# The front end's own readers: descrambling a packed file and splitting the
# payload plica gives back, on any bytes at all.
brevia_add_fuzzer(brevia_payload
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brevia_payload_fuzz.cpp
  LIBS brevia_frontend brevia::test_support
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/brevia_payload)
