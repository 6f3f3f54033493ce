# The front end: everything but main in one library, so that the tests can
# call its routines directly, and the program brevia on top of it.
add_library(brevia_frontend STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/compressor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_loop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/help.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/payload.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pipelines.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp)
target_include_directories(brevia_frontend PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
target_link_libraries(brevia_frontend PUBLIC brevia_convert brevia::platform brevia::config)

add_executable(brevia ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(brevia PRIVATE brevia_frontend)
install(TARGETS brevia RUNTIME DESTINATION bin)

# In the build tree brevia finds plica beside it through a link, as it does
# after an install.
add_custom_target(brevia_plica_link ALL
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:plica> $<TARGET_FILE_DIR:brevia>/plica
  DEPENDS brevia plica
  COMMENT "Linking plica beside brevia")
