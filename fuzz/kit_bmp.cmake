brevia_add_fuzzer(kit_bmp SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_bmp_fuzz.cpp LIBS brevia::kit
                  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/kit_bmp)
