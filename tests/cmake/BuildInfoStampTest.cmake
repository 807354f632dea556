# Checks the build-time stamp writer (cmake/RavikWriteBuildInfo.cmake) on a
# throw-away repository: the stamp names the revision checked out when the
# writer runs, follows a new commit without a new configure, leaves the file
# untouched when nothing changed, and says "unknown" outside a checkout.
# Run with: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -DGIT_EXECUTABLE=<git> -P BuildInfoStampTest.cmake
cmake_minimum_required(VERSION 3.25)

foreach(_required SOURCE_DIR WORK_DIR GIT_EXECUTABLE)
  if(NOT ${_required})
    message(FATAL_ERROR "${_required} is not set")
  endif()
endforeach()

set(_writer "${SOURCE_DIR}/cmake/RavikWriteBuildInfo.cmake")
set(_template "${SOURCE_DIR}/src/app/BuildInfo.cpp.in")
set(_repo "${WORK_DIR}/repo")
set(_plain "${WORK_DIR}/plain")
set(_out "${WORK_DIR}/BuildInfo.cpp")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${_repo}" "${_plain}")

function(run_git)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -c user.name=stamp -c user.email=stamp@localhost
                          -c commit.gpgsign=false ${ARGN}
    WORKING_DIRECTORY "${_repo}" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} failed: ${_err}")
  endif()
endfunction()

function(head_of out_var)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=8 HEAD WORKING_DIRECTORY "${_repo}"
    OUTPUT_VARIABLE _head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT _head)
    message(FATAL_ERROR "cannot read HEAD of the scratch repository")
  endif()
  set(${out_var} "${_head}" PARENT_SCOPE)
endfunction()

# Runs the writer as the build does and returns the commit id it wrote.
function(write_stamp source out_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${source}" "-DTEMPLATE=${_template}"
                          "-DOUTPUT=${_out}" -DCONFIGURATION=Debug -DVERSION=9.9.9
                          "-DGIT_EXECUTABLE=${GIT_EXECUTABLE}" -P "${_writer}"
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the stamp writer failed: ${_err}")
  endif()
  file(READ "${_out}" _text)
  if(NOT _text MATCHES "buildCommitID = \"([^\"]*)\"")
    message(FATAL_ERROR "no commit id in the written file:\n${_text}")
  endif()
  set(_commit "${CMAKE_MATCH_1}")
  if(NOT _text MATCHES "buildStamp = \"${_commit} [^ \"]+ Debug\"")
    message(FATAL_ERROR "the stamp does not carry the commit id and configuration:\n${_text}")
  endif()
  if(NOT _text MATCHES "appVersion = \"9.9.9\"")
    message(FATAL_ERROR "the version is not written:\n${_text}")
  endif()
  set(${out_var} "${_commit}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: got '${actual}', expected '${expected}'")
  endif()
endfunction()

run_git(init -q)
file(WRITE "${_repo}/a.txt" "one\n")
run_git(add a.txt)
run_git(commit -q -m one)
head_of(_first)
write_stamp("${_repo}" _stamped)
expect_equal("stamp after the first commit" "${_stamped}" "${_first}")

# Nothing changed: the file is left as it is, so nothing that compiles it
# rebuilds. (Its time is set far back; a rewrite would make it now.)
execute_process(COMMAND touch -d @1000000000 "${_out}" RESULT_VARIABLE _rc)
expect_equal("setting the file time" "${_rc}" "0")
write_stamp("${_repo}" _stamped)
file(TIMESTAMP "${_out}" _time "%s" UTC)
expect_equal("file time after an unchanged run" "${_time}" "1000000000")

# A new commit and no configure in between: the next build names it.
file(WRITE "${_repo}/a.txt" "two\n")
run_git(commit -q -a -m two)
head_of(_second)
if(_second STREQUAL _first)
  message(FATAL_ERROR "the second commit has the first one's id")
endif()
write_stamp("${_repo}" _stamped)
expect_equal("stamp after the second commit" "${_stamped}" "${_second}")

# Outside a checkout (a source archive): "unknown".
write_stamp("${_plain}" _stamped)
expect_equal("stamp outside a checkout" "${_stamped}" "unknown")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "build stamp: follows HEAD, rewrites only on change, unknown outside a checkout")
