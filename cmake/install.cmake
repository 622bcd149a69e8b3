# What an installation holds: the programs (relaxbench and relaxbench-rate),
# their manual pages, the schemas of relaxbench-rate's JSON files, the README
# and the licence, and with relaxbench-rate its two scripts for a Slurm
# cluster (the weekly batch job, the nodes' health check). Tests, benchmarks, fuzzers
# and tools stay in the build tree.
include(GNUInstallDirs)

# relaxbench-rate is left out of a build that lacks its libraries.
set(programs relaxbench)
if(TARGET relaxbench-rate)
  list(APPEND programs relaxbench-rate)
endif()

if(WIN32)
  # One folder for Windows: the programs beside their texts, with CR LF line
  # ends so that every editor there shows them as lines. No manual page.
  foreach(text README.md LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${text} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    get_filename_component(stem ${text} NAME_WE)
    file(WRITE ${PROJECT_BINARY_DIR}/${stem}.txt "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
  endforeach()
  install(TARGETS ${programs} RUNTIME DESTINATION . COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION . COMPONENT doc)
  return()
endif()

set(pages)
foreach(page ${programs})
  configure_file(${PROJECT_SOURCE_DIR}/dist/${page}.1.in ${PROJECT_BINARY_DIR}/${page}.1 @ONLY)
  list(APPEND pages ${PROJECT_BINARY_DIR}/${page}.1)
endforeach()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT program)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
install(FILES ${pages}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
# The JSON Schemas of relaxbench-rate's files, which its manual names, and its
# scripts for a cluster; in the .deb too, as the programs are.
if(TARGET relaxbench-rate)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/relaxbench-rate-results.schema.json
                ${PROJECT_SOURCE_DIR}/dist/relaxbench-rate-comparison.schema.json
                ${PROJECT_SOURCE_DIR}/dist/relaxbench-rate-regressions.schema.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/relaxbench COMPONENT program)
  install(PROGRAMS dist/relaxbench-weekly.sbatch dist/relaxbench-health
          DESTINATION ${CMAKE_INSTALL_DATADIR}/relaxbench COMPONENT program)
endif()
