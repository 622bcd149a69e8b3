# Run at build time by rate/CMakeLists.txt: fails when a file of a layer
# includes "folder/..." of a folder the layer may not use, or the header of a
# package (<nlohmann/...>, <CLI/...>, <sqlite3.h>) it does not link. Lists come joined by
# "|": FOLDER, ALLOWED (folders and packages' header folders), SOURCES, STAMP.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" sources "${SOURCES}")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^#include (\"[a-z_]+/|<(nlohmann|CLI)/|<sqlite3\\.h>)")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include [\"<]([A-Za-z_0-9]+)[/.].*" "\\1" folder "${line}")
    if(NOT folder IN_LIST allowed)
      message(FATAL_ERROR "${source}: ${line}: the ${FOLDER} layer may not use ${folder}/")
    endif()
  endforeach()
endforeach()
file(TOUCH ${STAMP})
