# quorvel_module(<library> DEPS <libs...> [TEST_DEPS <libs...>] [TEST_ENV <VAR=value...>])
#
# Builds every *.cpp of the calling folder except *_test.cpp into the static library <library>,
# and every *_test.cpp into <library>_tests, registered with CTest. A folder that has a
# test_main.cpp supplies its own main(); otherwise gtest_main is linked.
#
# Build speed: test code is compiled without optimisation in the sanitizer build (the libraries
# under test keep theirs), and every target shares one of three precompiled headers: GoogleTest
# for tests, Qt for libraries on Qt, GoogleTest and Qt for their tests. A module is on Qt when its
# DEPS name a Qt target or a module that is.

option(QUORVEL_PCH "Share precompiled headers between the targets" ON)

# The targets that own the precompiled headers; the modules reuse theirs. Each is compiled with the
# flags of the targets that reuse it (GCC refuses a header built with other flags, and
# -Winvalid-pch says so).
function(quorvel_precompiled_headers)
  if(NOT QUORVEL_PCH)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  set(_std <algorithm> <cstdint> <cstring> <functional> <map> <memory> <string> <string_view> <vector>)
  set(_gtest <gtest/gtest.h> <gmock/gmock.h>)
  set(_qt <QApplication> <QWidget> <QPainter> <QImage> <QString> <QTimer> <QEvent> <QMimeData> <QFile> <QDir>)
  set(_src ${CMAKE_BINARY_DIR}/quorvel_pch.cpp)
  file(WRITE ${_src} "// Owner of a shared precompiled header; holds no code.\n")

  add_library(quorvel_pch_tests OBJECT ${_src})
  target_link_libraries(quorvel_pch_tests PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(quorvel_pch_tests PRIVATE ${_std} ${_gtest})

  add_library(quorvel_pch_qt OBJECT ${_src})
  target_link_libraries(quorvel_pch_qt PRIVATE Qt6::Widgets)
  target_precompile_headers(quorvel_pch_qt PRIVATE ${_std} ${_qt})

  add_library(quorvel_pch_qt_tests OBJECT ${_src})
  target_link_libraries(quorvel_pch_qt_tests PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  target_precompile_headers(quorvel_pch_qt_tests PRIVATE ${_std} ${_gtest} ${_qt})
  quorvel_test_options(quorvel_pch_tests)
  quorvel_test_options(quorvel_pch_qt_tests)
endfunction()

function(quorvel_test_options TARGET)
  if(QUORVEL_SANITIZE)
    target_compile_options(${TARGET} PRIVATE -O0)
  endif()
endfunction()

function(quorvel_module NAME)
  cmake_parse_arguments(QM "" "" "DEPS;TEST_DEPS;TEST_ENV" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src)
  set(_tests)
  foreach(f IN LISTS _all)
    get_filename_component(_n ${f} NAME)
    if(_n MATCHES "_test\\.cpp$" OR _n STREQUAL "test_main.cpp")
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()

  if(_src)
    add_library(${NAME} STATIC ${_src})
    target_link_libraries(${NAME} PUBLIC ${QM_DEPS})
  else()
    add_library(${NAME} INTERFACE)
    target_link_libraries(${NAME} INTERFACE ${QM_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LIBRARIES ${NAME})

  set(_qt OFF)
  get_property(_qt_modules GLOBAL PROPERTY QUORVEL_QT_MODULES)
  foreach(dep IN LISTS QM_DEPS)
    if(dep MATCHES "^Qt6::" OR dep IN_LIST _qt_modules)
      set(_qt ON)
    endif()
  endforeach()
  if(_qt)
    set_property(GLOBAL APPEND PROPERTY QUORVEL_QT_MODULES ${NAME})
  endif()
  if(QUORVEL_PCH AND _src AND _qt)
    target_precompile_headers(${NAME} REUSE_FROM quorvel_pch_qt)
  endif()

  if(_tests)
    add_executable(${NAME}_tests ${_tests})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/test_main.cpp)
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${QM_TEST_DEPS} GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${QM_TEST_DEPS} GTest::gtest_main GTest::gmock)
    endif()
    quorvel_test_options(${NAME}_tests)
    if(QUORVEL_PCH AND _qt)
      target_precompile_headers(${NAME}_tests REUSE_FROM quorvel_pch_qt_tests)
    elseif(QUORVEL_PCH)
      target_precompile_headers(${NAME}_tests REUSE_FROM quorvel_pch_tests)
    endif()
    target_compile_definitions(${NAME}_tests PRIVATE
      QUORVEL_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      QUORVEL_SHARED_TESTDATA="${CMAKE_SOURCE_DIR}/testdata")
    # Each test executable runs as a few shards of its tests rather than one process per test:
    # starting a sanitizer executable costs far more than most tests, and a test's failure output
    # still names it. The shards run under `env` with the folder's variables. Every document a
    # test writes is also written by the XML library and compared byte for byte.
    list(LENGTH _tests _count)
    math(EXPR _shards "(${_count} + 2) / 3")
    if(_shards GREATER 6)
      set(_shards 6)
    endif()
    math(EXPR _last "${_shards} - 1")
    foreach(_i RANGE ${_last})
      add_test(NAME ${NAME}_tests/${_i}
        COMMAND env QT_QPA_PLATFORM=offscreen QUORVEL_XML_CROSSCHECK=1 ${QM_TEST_ENV}
                GTEST_TOTAL_SHARDS=${_shards} GTEST_SHARD_INDEX=${_i}
                $<TARGET_FILE:${NAME}_tests> --gtest_brief=1
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endforeach()
  endif()
endfunction()
