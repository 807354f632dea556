# The build identification every log line carries: revision, branch and
# configuration. The revision is read when the build runs, not when CMake
# configures (see RavikWriteBuildInfo.cmake and ravik_build_info_source).
find_package(Git QUIET)
if(CMAKE_BUILD_TYPE)
  set(RAVIK_BUILD_CONFIGURATION "${CMAKE_BUILD_TYPE}")
else()
  set(RAVIK_BUILD_CONFIGURATION "Default")
endif()

# Generates `output` from `template` on every build through the target
# `target`, which anything compiling `output` must depend on.
function(ravik_build_info_source target template output)
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DTEMPLATE=${template}
      -DOUTPUT=${output}
      -DCONFIGURATION=${RAVIK_BUILD_CONFIGURATION}
      -DVERSION=${PROJECT_VERSION}
      -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
      -P ${CMAKE_SOURCE_DIR}/cmake/RavikWriteBuildInfo.cmake
    BYPRODUCTS ${output}
    COMMENT "Stamping the build with the checked-out revision"
    VERBATIM)
endfunction()
