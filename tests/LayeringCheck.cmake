# Keeps the layers apart: sockets only in engine/, the privileged helper and cli/ (whose metrics
# server the window shares), no Qt in engine/,
# measure/, the helper or the chart kit's core, no widgets in the chart's renderer, each chart
# folder includes only the folders beneath it, and the helper reads no environment and loads no
# code. Run as: cmake -DSOURCE_DIR=<repo> -P LayeringCheck.cmake
set(violations "")

function(forbid folder pattern why)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.c")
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
  forbid(${folder} "${socket_headers}" "sockets belong in engine/ and helper/")
endforeach()
foreach(folder engine measure helper chart/core cli)
  forbid(${folder} "#include <Q" "no Qt here")
endforeach()
# The helper holds CAP_NET_RAW: whatever could steer it from outside stays out.
forbid(helper "getenv|[^a-z_]environ([^a-z]|$)|dlopen|dlfcn|fopen|[^a-z_]open\\(" "the helper reads no environment, file or plugin")

# The run lives below the window: measure/ shows itself through an interface and never includes the
# window, and the engine includes nothing above itself.
forbid(measure "#include \"ui/" "measure/ knows no window")
forbid(engine "#include \"(ui|measure|chart)/" "the engine includes nothing above itself")
# vardelo-cli runs over SSH on a box without a display: the run, never the window.
forbid(cli "#include \"(ui|chart/(render|viewer|roundtrip))/" "vardelo-cli needs no window")
# The window shares vardelo-cli's metrics server (which holds the listening socket) and its
# address, nothing else of it.
file(GLOB_RECURSE ui_files "${SOURCE_DIR}/ui/*.h" "${SOURCE_DIR}/ui/*.cpp")
foreach(file IN LISTS ui_files)
  file(STRINGS "${file}" hits REGEX "#include \"cli/")
  list(FILTER hits EXCLUDE REGEX "#include \"cli/(MetricsServer|CliArguments)\\.h\"")
  if(hits)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    string(APPEND violations "\n  ${name}: the window takes only the metrics server from cli/: ${hits}")
  endif()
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
