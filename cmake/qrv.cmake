# qrv_library(<target> <deps...>)
# One library target per source folder: every .cpp in the folder (and one level
# of subfolders) belongs to it. A folder without sources yet is an interface
# target, so dependants link it the same way either way.
function(qrv_library name)
  # Layering: a library sees only its own folder and the folders of the
  # libraries it names, through a directory of links made at configure time,
  # so an include of a higher layer fails to build.
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY QRV_FOLDER_${name} ${_rel})
  set(_farm ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${_farm})
  set(_folders ${_rel})
  foreach(_dep ${ARGN})
    get_property(_dep_rel GLOBAL PROPERTY QRV_FOLDER_${_dep})
    if(_dep_rel)
      list(APPEND _folders ${_dep_rel})
    endif()
  endforeach()
  foreach(_f ${_folders})
    get_filename_component(_parent ${_farm}/${_f} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_f} ${_farm}/${_f} SYMBOLIC)
  endforeach()

  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${_farm})
    target_link_libraries(${name} PUBLIC ${ARGN})
    if(QRV_WERROR)
      target_compile_options(${name} PRIVATE -Werror)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_farm})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Programs outside the layers (tests, tools, benchmarks) see the whole tree.
function(qrv_program name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(QRV_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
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
    qrv_program(${_exe})
    target_link_libraries(${_exe} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${_exe} PRIVATE
      QRV_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      QRV_TOOLS_DIR="${PROJECT_BINARY_DIR}/tools")
    add_test(NAME ${prefix}.${_n} COMMAND ${_exe})
    set_tests_properties(${prefix}.${_n} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 600)
  endforeach()
endfunction()
