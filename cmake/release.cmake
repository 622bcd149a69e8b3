# What a release names besides the version of project(): the maintainer of
# the packages and the copyright line of the licence.
set(RELAXBENCH_MAINTAINER "relaxbench maintainers <maintainers@relaxbench.invalid>"
    CACHE STRING "Maintainer named in the packages: Name <address>")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE RELAXBENCH_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" RELAXBENCH_COPYRIGHT "${RELAXBENCH_COPYRIGHT}")

include(${CMAKE_CURRENT_LIST_DIR}/version_resource.cmake)
