# Use ccache when present. CCACHE_BASEDIR makes paths relative to the checkout,
# so a fresh clone in another folder still hits the cache.
find_program(RAVIK_CCACHE ccache)
if(RAVIK_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${RAVIK_CCACHE})
endif()
