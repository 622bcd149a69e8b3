# The Debian package's own forms of the texts (component "debian", not part of
# a plain install): the manual pages, README and changelog compressed as Debian
# wants them, the licence as a machine-readable copyright file, and the
# overrides of lintian's tags that the package means.
set(RELAXBENCH_DEB_RELEASE 1)
set(deb_version ${PROJECT_VERSION}-${RELAXBENCH_DEB_RELEASE})

# The changelog is history, written by hand: its top entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/dist/changelog.Debian top LIMIT_COUNT 1)
if(NOT top MATCHES "^relaxbench \\(${deb_version}\\) ")
  message(FATAL_ERROR "dist/changelog.Debian: the top entry is not version ${deb_version}: ${top}")
endif()

find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
  message(STATUS "gzip not found: no Debian package files")
  return()
endif()

# The licence text after its copyright line, as a paragraph of the
# copyright format: each line indented, blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" at)
string(SUBSTRING "${licence}" ${at} -1 grant)
string(STRIP "${grant}" grant)
string(REPLACE "\n\n" "\n.\n" grant "${grant}")
string(REPLACE "\n" "\n " grant "${grant}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: relaxbench

Files: *
Copyright: ${RELAXBENCH_COPYRIGHT}
License: Expat
 ${grant}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# -n: no name or time stamp in the header, so the package is reproducible.
set(deb_dir ${PROJECT_BINARY_DIR}/debian)
# The manual pages of the programs this build has (install.cmake).
set(plain ${pages} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/dist/changelog.Debian)
set(unpacked)
set(packed_pages)
foreach(page ${programs})
  list(APPEND unpacked ${deb_dir}/${page}.1)
  list(APPEND packed_pages ${deb_dir}/${page}.1.gz)
endforeach()
set(packed ${packed_pages} ${deb_dir}/README.md.gz ${deb_dir}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${packed}
  COMMAND ${CMAKE_COMMAND} -E copy ${plain} ${deb_dir}
  COMMAND ${GZIP_PROGRAM} -9nf ${unpacked} ${deb_dir}/README.md ${deb_dir}/changelog.Debian
  # gzip gives its output the input's time, which would leave it out of date.
  COMMAND ${CMAKE_COMMAND} -E touch ${packed}
  DEPENDS ${plain}
  VERBATIM)
add_custom_target(debian_files ALL DEPENDS ${packed})

install(FILES ${packed_pages}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${deb_dir}/copyright ${deb_dir}/README.md.gz ${deb_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/dist/lintian-overrides DESTINATION share/lintian/overrides
        RENAME relaxbench COMPONENT debian EXCLUDE_FROM_ALL)
