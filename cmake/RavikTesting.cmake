# ravik_add_test(NAME <binary> LABEL <unit|ui|peer> SOURCES ... LIBS ...)
# One binary per area; each test case is registered with CTest on its own.
# The shared main selects the offscreen Qt platform and creates the
# application object, so widget tests run headless.
function(ravik_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ravik_test_support
    GTest::gtest GTest::gmock ravik_warnings)
  target_precompile_headers(${T_NAME} PRIVATE
    <gtest/gtest.h> <QString> <QObject> "${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
