# Warnings every project target is built with.
add_library(ravik_warnings INTERFACE)
target_compile_options(ravik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(ravik_warnings INTERFACE -Wno-pedantic -Wduplicated-cond -Wlogical-op)
endif()
option(RAVIK_WERROR "Treat warnings as errors" OFF)
if(RAVIK_WERROR)
  target_compile_options(ravik_warnings INTERFACE -Werror)
endif()
