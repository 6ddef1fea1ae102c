# bmc_part(TARGET PART): TARGET is a library of the part src/PART.
#
# What the part exports stands in its public include folder,
# src/PART/include/PART/NAME.h, written "PART/NAME.h": TARGET puts that folder
# on the path of everything that links it. The part's own headers
# (src/PART/NAME.h, written "PART/NAME.h" too) are on TARGET's private path
# alone, through a folder of the build tree that holds a link to src/PART and
# nothing else: no other part can reach them, so the build itself refuses a
# look inside another part.
#
# The part's tests may look inside the part they test: they link
# PART_internals, which brings the same private folder.
function(bmc_part target part)
  set(private ${CMAKE_BINARY_DIR}/parts/${part})
  file(MAKE_DIRECTORY ${private})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${part} ${private}/${part} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src/${part}/include
                             PRIVATE ${private})
  if(NOT TARGET ${part}_internals)
    add_library(${part}_internals INTERFACE)
    target_include_directories(${part}_internals INTERFACE ${private})
  endif()
  target_link_libraries(${part}_internals INTERFACE ${target})
endfunction()
