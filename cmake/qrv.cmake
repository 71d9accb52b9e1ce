# qrv_library(<target> <deps...>)
# One library target per source folder: every .cpp in the folder (and one level
# of subfolders) belongs to it. A folder without sources yet is an interface
# target, so dependants link it the same way either way.
function(qrv_library name)
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# qrv_tests(<prefix> <libs...>)
# Every test_*.cpp in the calling folder becomes one GoogleTest program and one
# CTest entry named <prefix>.<file>. Tests find the shared fixtures through
# QRV_TEST_DATA and the built tools through QRV_TOOLS_DIR.
function(qrv_tests prefix)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${prefix}_${_n})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${_exe} PRIVATE
      QRV_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      QRV_TOOLS_DIR="${PROJECT_BINARY_DIR}/tools")
    add_test(NAME ${prefix}.${_n} COMMAND ${_exe})
    set_tests_properties(${prefix}.${_n} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 600)
  endforeach()
endfunction()
