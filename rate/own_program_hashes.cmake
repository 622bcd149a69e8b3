# Run at build time by rate/CMakeLists.txt: writes OUT, a header naming the
# relaxbench built here by content, the SHA-256 of PROGRAM as built and, when
# STRIP is given, as a package strips it (cpack and install/strip run the same
# strip on it). relaxbench-rate knows the sweep form of that build alone.
cmake_minimum_required(VERSION 3.25)
# Ninja makes the directory of a command's output, Make does not.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(SHA256 ${PROGRAM} built)
set(hashes "\"${built}\"")
if(STRIP)
  get_filename_component(name ${PROGRAM} NAME)
  set(copy ${OUT}.stripped.${name})
  file(COPY_FILE ${PROGRAM} ${copy})
  execute_process(COMMAND ${STRIP} ${copy} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    file(SHA256 ${copy} stripped)
    if(NOT stripped STREQUAL built)
      string(APPEND hashes ", \"${stripped}\"")
    endif()
  endif()
  file(REMOVE ${copy})
endif()
file(WRITE ${OUT}.new
     "// Made by the build (rate/own_program_hashes.cmake): the relaxbench built\n"
     "// with this relaxbench-rate, by the SHA-256 of its file as built and as\n"
     "// stripped for a package.\n"
     "#pragma once\n"
     "inline constexpr const char* own_program_hashes[] = {${hashes}};\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
