# Keeps the layers apart: sockets only in engine/, no Qt in engine/ or measure/, no widgets in the
# chart's math and renderer. Run as: cmake -DSOURCE_DIR=<repo> -P LayeringCheck.cmake
set(violations "")

function(forbid folder pattern why)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" hits REGEX "${pattern}")
    if(hits)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
      set(violations "${violations}\n  ${name}: ${why}: ${hits}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(socket_headers "#include <(sys/socket|netinet/[a-z_]+|arpa/inet|linux/(icmp|errqueue|if_tun))\\.h>")
foreach(folder measure chart ui)
  forbid(${folder} "${socket_headers}" "sockets belong in engine/")
endforeach()
foreach(folder engine measure)
  forbid(${folder} "#include <Q" "no Qt here")
endforeach()

# The chart's math and rendering must not need widgets; only the viewer control and the
# dialog-side routines may.
file(GLOB chart_sources "${SOURCE_DIR}/chart/*.h" "${SOURCE_DIR}/chart/*.cpp")
foreach(file IN LISTS chart_sources)
  get_filename_component(base "${file}" NAME_WE)
  if(base MATCHES "^(CChartViewer|ViewportControls|RoundTripChart)$")
    continue()
  endif()
  file(STRINGS "${file}" hits REGEX "#include <Q(Widget|ScrollBar|Abstract[A-Za-z]*|Application|MouseEvent)>|#include \"chart/(CChartViewer|ViewportControls|RoundTripChart)\\.h\"")
  if(hits)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    set(violations "${violations}\n  ${name}: widgets in the chart kit's core: ${hits}")
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Layering violations:${violations}")
endif()
message(STATUS "Layers are apart")
