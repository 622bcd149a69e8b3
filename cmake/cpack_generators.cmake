# Read by cpack once per generator. The .deb holds the programs and the
# "debian" component (compressed manual pages, README and changelog, copyright
# file, lintian overrides) in place of the plain texts of the other packages.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_RELAXBENCH_BINARY_DIR};relaxbench;program;/"
      "${CPACK_RELAXBENCH_BINARY_DIR};relaxbench;debian;/")
endif()
