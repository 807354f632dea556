# ravik_add_test(NAME <binary> LABEL <unit|ui|peer> [X11] SOURCES ... LIBS ...)
# One binary per area; each test case is registered with CTest on its own.
# The shared main selects the offscreen Qt platform and creates the
# application object, so widget tests run headless. X11 runs the binary on
# a private X server instead (xvfb-run), for tests of the windows as a
# desktop shows them. RESOURCE_LOCK names a resource (a fixed port) that its
# tests hold one at a time, also against other binaries naming it.
function(ravik_add_test)
  cmake_parse_arguments(T "X11" "NAME;LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ravik_test_support
    GTest::gtest GTest::gmock ravik_warnings)
  target_precompile_headers(${T_NAME} PRIVATE
    <gtest/gtest.h> <QString> <QObject> "${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h")
  set(_platform offscreen)
  if(T_X11)
    find_program(RAVIK_XVFB_RUN xvfb-run REQUIRED)
    # gtest_discover_tests runs the binary through the emulator, for the
    # listing and for every test.
    set_target_properties(${T_NAME} PROPERTIES
      CROSSCOMPILING_EMULATOR "${RAVIK_XVFB_RUN};--auto-servernum;--server-args=-screen 0 1600x1000x24")
    set(_platform xcb)
  endif()
  set(_lock)
  if(T_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=${_platform}" ${_lock})
endfunction()
