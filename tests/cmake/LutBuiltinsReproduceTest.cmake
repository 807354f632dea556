# Checks that the built-in look files and their table agree with their
# generator: tools/lut-builtins, run into a scratch folder, writes exactly
# the files in resources/previews/ (byte for byte, the resource list
# included), and the rows it prints are the rows of the table in
# src/imaging/looks/LUTContractGenerated.cpp. A recipe changed without
# regenerating, or a regenerated file without its new digest, fails here.
# Run with: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -DGENERATOR=<lut-builtins> -P LutBuiltinsReproduceTest.cmake
cmake_minimum_required(VERSION 3.25)

foreach(_required SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT ${_required})
    message(FATAL_ERROR "${_required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${GENERATOR}" "${WORK_DIR}"
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _rows ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "lut-builtins failed (${_rc}): ${_err}")
endif()

set(_shipped_dir "${SOURCE_DIR}/resources/previews")
file(GLOB _generated RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
file(GLOB _shipped RELATIVE "${_shipped_dir}" "${_shipped_dir}/*")
list(SORT _generated)
list(SORT _shipped)
if(NOT _generated STREQUAL _shipped)
  message(FATAL_ERROR "generated files differ from the shipped ones:\n${_generated}\nvs\n${_shipped}")
endif()
foreach(_name IN LISTS _generated)
  file(SHA256 "${WORK_DIR}/${_name}" _made)
  file(SHA256 "${_shipped_dir}/${_name}" _kept)
  if(NOT _made STREQUAL _kept)
    message(FATAL_ERROR "${_name}: the generator writes other bytes than the shipped file")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/src/imaging/looks/LUTContractGenerated.cpp" _table)
string(FIND "${_table}" "${_rows}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "the table's rows are not the ones the generator prints:\n${_rows}")
endif()
