# Fails when an object of one instruction-set build of the compute kernels
# defines a symbol that other code could link against under a shared name:
# a non-local symbol that names neither the build's namespace nor its ABI
# tag. Such a symbol (an inline function emitted out of line) could be the
# copy the linker keeps for every caller, so baseline code would run
# x86-64-v3 instructions.
#   cmake -DNM=<nm> -DISA=<namespace> -DOBJECTS=<a;b;...> -P CheckKernelSymbols.cmake
set(_offending "")
foreach(_object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -C --defined-only ${_object}
    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${_object}")
  endif()
  string(REPLACE "\n" ";" _lines "${_symbols}")
  foreach(_line IN LISTS _lines)
    # "<address> <type> <name>": upper-case types and u are visible to the linker.
    if(_line MATCHES "^[0-9a-f]+ ([A-Zu]) (.*)$")
      set(_name "${CMAKE_MATCH_2}")
      # DW.ref.* are the compiler's references to the exception personality
      # routine: data, the same in every object.
      if(NOT _name MATCHES "${ISA}" AND NOT _name MATCHES "^DW\\.ref\\.")
        list(APPEND _offending "${_object}: ${_name}")
      endif()
    endif()
  endforeach()
endforeach()
if(_offending)
  list(JOIN _offending "\n" _report)
  message(FATAL_ERROR "kernel objects share symbols with other builds:\n${_report}")
endif()
message(STATUS "${ISA}: no shared symbols")
