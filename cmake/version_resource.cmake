# Each Windows executable carries a version resource, so that its Properties
# dialog names the build that produced a report. The resource compiler must
# be enabled before the programs' directories are read; the sources are added
# once those directories have defined the programs.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

# A program left out of the build (its libraries missing) gets none.
function(attach_version_resource target rc)
  if(TARGET ${target})
    target_sources(${target} PRIVATE ${rc})
  endif()
endfunction()

# A resource for target, whose file is target.exe, described by description.
function(version_resource target description)
  set(rc_name ${target})
  set(rc_description ${description})
  set(rc ${PROJECT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/dist/version.rc.in ${rc} @ONLY)
  # A deferred call reads its arguments' variables when it runs: pass values.
  cmake_language(EVAL CODE
                 "cmake_language(DEFER CALL attach_version_resource [[${target}]] [[${rc}]])")
endfunction()

version_resource(relaxbench "${PROJECT_DESCRIPTION}")
version_resource(relaxbench-rate "relaxbench on many CPUs at once: one pinned copy per CPU, summed")
