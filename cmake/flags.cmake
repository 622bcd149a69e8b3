# Exact arithmetic: every rounding of the sweep and the report is specified, so
# the compiler may neither contract a*b+c into one fused rounding nor reorder.
# Only the benchmark's float rivals, never checked for bits, get the compiler's
# default contraction back (perf/CMakeLists.txt).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math)
  add_compile_options(-Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wpedantic)
  set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG")
  # x87 extended precision rounds twice; 32-bit x86 must compute with SSE2.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  # /fp:precise keeps the source's roundings and, since Visual Studio 2022,
  # makes no fused multiply-adds unless /fp:contract asks for them.
  add_compile_options(/fp:precise /W4)
endif()
