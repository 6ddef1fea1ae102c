# The bmc program: start-up, title screen, main menu and the features it
# calls (library bmc_program, so that tests can run the program), and the
# executable itself.
# It needs the DOS helper module's header.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/dos/dos.h)
  return()
endif()

add_library(bmc_program STATIC
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_graphics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/features.cpp)
target_include_directories(bmc_program PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bmc_program PUBLIC
  viewer shell_common kit host
  $<TARGET_NAME_IF_EXISTS:dos> $<TARGET_NAME_IF_EXISTS:catalog>
  $<TARGET_NAME_IF_EXISTS:copy> $<TARGET_NAME_IF_EXISTS:regform>)

add_executable(bmc ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(bmc PRIVATE bmc_program kit_window)
# ./run starts the program named here, on the sample disc.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bmc.path CONTENT "$<TARGET_FILE:bmc>")
