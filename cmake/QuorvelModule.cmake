# quorvel_module(<library> DEPS <libs...> [TEST_DEPS <libs...>] [TEST_ENV <VAR=value...>])
#
# Builds every *.cpp of the calling folder except *_test.cpp into the static library <library>,
# and every *_test.cpp into <library>_tests, registered with CTest. A folder that has a
# test_main.cpp supplies its own main(); otherwise gtest_main is linked.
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

  if(_tests)
    add_executable(${NAME}_tests ${_tests})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/test_main.cpp)
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${QM_TEST_DEPS} GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${QM_TEST_DEPS} GTest::gtest_main GTest::gmock)
    endif()
    target_compile_definitions(${NAME}_tests PRIVATE
      QUORVEL_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      QUORVEL_SHARED_TESTDATA="${CMAKE_SOURCE_DIR}/testdata")
    # Tests (and their discovery) run under `env` with the folder's variables, so that a list of
    # several variables needs no escaping through the discovery script. Every document a test
    # writes is also written by the XML library and compared byte for byte.
    set_target_properties(${NAME}_tests PROPERTIES
      CROSSCOMPILING_EMULATOR "env;QT_QPA_PLATFORM=offscreen;QUORVEL_XML_CROSSCHECK=1;${QM_TEST_ENV}")
    gtest_discover_tests(${NAME}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
