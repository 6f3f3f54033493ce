# The image conversion between GIF and the BMP working file, over the kit.
add_library(brevia_convert STATIC
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp)
target_include_directories(brevia_convert PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brevia_convert PUBLIC brevia::kit)
