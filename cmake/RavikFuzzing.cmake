# The "fuzz" preset: GCC instruments every compiled file for coverage-guided
# fuzzing (a hook at every basic block, see tests/fuzz/support/AflEdgeCoverage.cpp),
# and the fuzz targets link AFL++'s runtime and its LLVMFuzzerTestOneInput driver.
option(RAVIK_FUZZ "Build the AFL++ fuzz targets (tests/fuzz)" OFF)
if(RAVIK_FUZZ)
  find_file(RAVIK_AFL_RUNTIME afl-compiler-rt.o PATHS /usr/lib/afl /usr/local/lib/afl NO_DEFAULT_PATH REQUIRED)
  find_file(RAVIK_AFL_DRIVER libAFLDriver.a PATHS /usr/lib/afl /usr/local/lib/afl NO_DEFAULT_PATH REQUIRED)
  add_compile_options(-fsanitize-coverage=trace-pc)
endif()
