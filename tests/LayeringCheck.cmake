# Keeps the layers apart: sockets only in engine/, no Qt in engine/, measure/ or the chart kit's
# core, no widgets in the chart's renderer, and each chart folder includes only the folders
# beneath it. Run as: cmake -DSOURCE_DIR=<repo> -P LayeringCheck.cmake
set(violations "")

function(forbid folder pattern why)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" hits REGEX "${pattern}")
    if(hits)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
      string(APPEND violations "\n  ${name}: ${why}: ${hits}")
    endif()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(socket_headers "#include <(sys/socket|netinet/[a-z_]+|arpa/inet|linux/(icmp|errqueue|if_tun))\\.h>")
foreach(folder measure chart ui)
  forbid(${folder} "${socket_headers}" "sockets belong in engine/")
endforeach()
foreach(folder engine measure chart/core)
  forbid(${folder} "#include <Q" "no Qt here")
endforeach()

set(widget_headers "#include <Q(Widget|ScrollBar|Abstract[A-Za-z]*|Application|MouseEvent)>")
forbid(chart/render "${widget_headers}" "no widgets in the renderer")

# The chart kit's folders, lowest first: each may include only itself and those before it.
set(chart_folders core render viewer roundtrip)
list(LENGTH chart_folders count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET chart_folders ${index} folder)
  list(SUBLIST chart_folders ${index} -1 above)
  list(REMOVE_ITEM above ${folder})
  if(above)
    list(JOIN above "|" alternatives)
    forbid(chart/${folder} "#include \"chart/(${alternatives})/" "includes a chart folder above it")
  endif()
endforeach()
forbid(measure "#include \"chart/(render|viewer|roundtrip)/" "measure/ needs only the chart's core")

if(violations)
  message(FATAL_ERROR "Layering violations:${violations}")
endif()
message(STATUS "Layers are apart")
