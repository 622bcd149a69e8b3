# What an installation holds: the program, its manual page, the README and
# the licence. Tests, benchmarks, fuzzers and tools stay in the build tree.
include(GNUInstallDirs)

if(WIN32)
  # One folder for Windows: the program beside its texts, with CR LF line
  # ends so that every editor there shows them as lines. No manual page.
  foreach(text README.md LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(stem ${text} NAME_WE)
    file(WRITE ${PROJECT_BINARY_DIR}/${stem}.txt "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
  endforeach()
  install(TARGETS relaxbench RUNTIME DESTINATION . COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION . COMPONENT doc)
  return()
endif()

configure_file(${PROJECT_SOURCE_DIR}/dist/relaxbench.1.in ${PROJECT_BINARY_DIR}/relaxbench.1 @ONLY)
install(TARGETS relaxbench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
install(FILES ${PROJECT_BINARY_DIR}/relaxbench.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT man)
