brevia_add_fuzzer(kit_bmp SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_bmp_fuzz.cpp LIBS brevia::kit brevia::test_support
                  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/kit_bmp)
