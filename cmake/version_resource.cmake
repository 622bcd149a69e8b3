# The Windows executable carries a version resource, so that its Properties
# dialog names the build that produced a report. The resource compiler must
# be enabled before the program's directory is read; the source is added
# once that directory has defined the program.
if(NOT WIN32)
  return()
endif()
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/dist/version.rc.in ${PROJECT_BINARY_DIR}/version.rc @ONLY)
cmake_language(DEFER CALL target_sources relaxbench PRIVATE ${PROJECT_BINARY_DIR}/version.rc)
