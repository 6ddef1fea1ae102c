# bmc_add_subdirectories(DIR [BASE_WARNINGS CHILD...]): add DIR itself when it
# has a CMakeLists.txt, otherwise every immediate child of DIR that has one,
# in name order. The children named after BASE_WARNINGS are built with the
# base warning options (bmc_base_options, without the stricter ones the
# caller has added) for the time being.
function(bmc_add_subdirectories dir)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "BASE_WARNINGS")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  get_directory_property(options COMPILE_OPTIONS)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      if(child IN_LIST ARG_BASE_WARNINGS)
        set_directory_properties(PROPERTIES COMPILE_OPTIONS "${bmc_base_options}")
        add_subdirectory(${dir}/${child})
        set_directory_properties(PROPERTIES COMPILE_OPTIONS "${options}")
      else()
        add_subdirectory(${dir}/${child})
      endif()
    endif()
  endforeach()
endfunction()
