# pw_add_layer(target FOLDER dir [RECURSE] [QT] [EXCLUDE file...] [LINKS target...] [PRIVATE_LINKS target...])
#
# One static library per layer: its sources are the files of its folder, so a file's target is
# its folder. LINKS names only the layers below it (scripts/check-layers enforces the includes).
function(pw_add_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 L "RECURSE;QT" "FOLDER" "EXCLUDE;LINKS;PRIVATE_LINKS")
  set(dir ${CMAKE_SOURCE_DIR}/${L_FOLDER})
  if(L_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  endif()
  foreach(ex ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${ex})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE_LINKS})
  if(NOT L_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)  # no Q_OBJECT below the UI
  endif()
endfunction()
