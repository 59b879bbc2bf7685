# Fails when a source file includes a header of a layer above its own. Run as:
#   cmake -DSOURCE_DIR=... -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# Each layer and the layers below it that it may include; a layer always includes itself.
# A nested layer comes before the layer that holds it, so that the first match is the nearest.
set(layers core/files res core/run core/formats core/codec core/scan/judge core/scan core/replace
           models cli app ui)
set(below_core/files "")
set(below_res "")
set(below_core/run core/files res)
set(below_core/formats "")
set(below_core/codec core/run core/files core/formats)
set(below_core/scan/judge core/formats)
set(below_core/scan core/scan/judge core/codec core/run core/files core/formats)
set(below_core/replace core/run core/files core/formats)
set(below_models core/scan core/scan/judge core/codec core/run core/files core/formats)
set(below_cli core/replace core/scan core/codec core/run core/files core/formats res)
set(below_app "")
set(below_ui app core/codec core/run core/files core/formats res)

function(layer_of path out)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/")
      set(${out} "${layer}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(upward "")
foreach(layer IN LISTS layers)
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp
       ${SOURCE_DIR}/${layer}/*.inc ${SOURCE_DIR}/${layer}/*.rc)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the file, as resource scripts name theirs
      endif()
      layer_of("${header}" target)
      if(target STREQUAL "${layer}")
        continue()
      endif()
      if(target STREQUAL "" OR NOT target IN_LIST below_${layer})
        list(APPEND upward "${source} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(upward)
  list(JOIN upward "\n  " report)
  message(FATAL_ERROR "includes that leave their layer's order (cmake/check_layers.cmake):\n  ${report}")
endif()
