# pw_add_version_resource(target [DESCRIPTION text] [INTERNAL_NAME name] [COMMENTS text])
#
# Gives an executable our version resource: a generated source places the version items in
# the ELF section ".pw_version" as "PWVRES1" followed by NUL-terminated (sub-block path, value)
# pairs and an empty path at the end. platform/linux/ElfVersionResource.cpp reads it back.
set(PW_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_resource.cpp.in)

# Turns text into the body of a C string literal.
function(pw_c_string_body out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(pw_add_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 VR "" "DESCRIPTION;INTERNAL_NAME;COMMENTS" "")
  if(NOT VR_DESCRIPTION)
    set(VR_DESCRIPTION "Hbw Popwarden")
  endif()
  if(NOT VR_INTERNAL_NAME)
    set(VR_INTERNAL_NAME "${target}")
  endif()
  if(NOT DEFINED VR_COMMENTS)
    set(VR_COMMENTS "")
  endif()
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" product_version "${PROJECT_VERSION}")

  set(items
    CompanyName "Harbenwood"
    FileDescription "${VR_DESCRIPTION}"
    FileVersion "${PROJECT_VERSION}"
    InternalName "${VR_INTERNAL_NAME}"
    LegalCopyright "Copyright (C) Harbenwood"
    LegalTradeMarks "Popwarden is a trademark of Harbenwood"
    OriginalFileName "${VR_INTERNAL_NAME}"
    ProductName "Hbw Popwarden"
    ProductVersion "${product_version}"
    Comments "${VR_COMMENTS}")

  set(PW_VERSION_ITEMS "")
  list(LENGTH items count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET items ${i} name)
    list(GET items ${j} value)
    pw_c_string_body(value "${value}")
    # Each piece is its own literal so that "\0" never runs into a following digit.
    string(APPEND PW_VERSION_ITEMS
      "    \"\\\\StringFileInfo\\\\041304E4\\\\${name}\" \"\\0\"\n    \"${value}\" \"\\0\"\n")
  endforeach()

  set(PW_VERSION_TARGET ${target})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.cpp)
  configure_file(${PW_VERSION_RESOURCE_TEMPLATE} ${generated} @ONLY)
  target_sources(${target} PRIVATE ${generated})
endfunction()
