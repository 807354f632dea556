# Writes the build identification (revision, branch, configuration, version)
# into OUTPUT from TEMPLATE. Runs in script mode on every build, so an
# incremental build names the revision checked out now, not the one of the
# last configure; the file is rewritten only when its text changes, so
# nothing recompiles when the revision stayed the same.
# Inputs: SOURCE_DIR TEMPLATE OUTPUT CONFIGURATION VERSION [GIT_EXECUTABLE]
cmake_minimum_required(VERSION 3.25)

set(RAVIK_BUILD_COMMIT "unknown")
set(RAVIK_BUILD_BRANCH "unknown")
set(RAVIK_BUILD_CONFIGURATION "${CONFIGURATION}")
set(PROJECT_VERSION "${VERSION}")

# Only the source folder's own checkout counts (".git" is a folder, or a file
# in a worktree); a source archive unpacked inside some other repository
# must not take that repository's revision.
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=8 HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _commit
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _commit MATCHES "^[0-9a-f]+$")
    set(RAVIK_BUILD_COMMIT "${_commit}")
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --abbrev-ref HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _branch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _branch)
    # The stamp is blank-separated words inside a C string and a log tag.
    string(REGEX REPLACE "[] \t\r\n\"\\\\]" "_" RAVIK_BUILD_BRANCH "${_branch}")
  endif()
endif()

# configure_file leaves OUTPUT alone when the text is the same.
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
