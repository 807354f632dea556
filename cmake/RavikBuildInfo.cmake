# The build identification every log line carries: revision, branch and configuration.
find_package(Git QUIET)
set(RAVIK_BUILD_COMMIT "unknown")
set(RAVIK_BUILD_BRANCH "unknown")
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=8 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _commit
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _commit)
    set(RAVIK_BUILD_COMMIT "${_commit}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --abbrev-ref HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _branch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _branch)
    string(REGEX REPLACE "[] \t\r\n]" "_" RAVIK_BUILD_BRANCH "${_branch}")
  endif()
endif()
if(CMAKE_BUILD_TYPE)
  set(RAVIK_BUILD_CONFIGURATION "${CMAKE_BUILD_TYPE}")
else()
  set(RAVIK_BUILD_CONFIGURATION "Default")
endif()
