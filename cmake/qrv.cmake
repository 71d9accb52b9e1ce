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
  list(FILTER _src EXCLUDE REGEX "\\.isa\\.cpp$")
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

# qrv_isa_sources(<target>)
# Run-time instruction-set dispatch, per translation unit: every *.isa.cpp of
# the calling folder is compiled once for the baseline and, on x86-64, once
# more for each wider set (avx2: x86-64-v3, avx512: x86-64-v4), each build
# defining QRV_ISA_SUFFIX (Baseline, Avx2, Avx512: the suffix of its function
# names) and QRV_ISA_LANES (its vector width, 2, 4, 8). The target gets
# QRV_HAVE_ISA_AVX2 / QRV_HAVE_ISA_AVX512 for the sets that were built;
# simdisa.h chooses among them at run time. Everything keeps the global flags
# (-ffp-contract=off): the builds differ in vector width, not in arithmetic.
#
# Code of a wider set may run only once the dispatcher has chosen it, so an
# object of a wider set defines nothing but its suffixed functions (and code
# of internal linkage they call): no data, no static initialisers, no inline
# or template definition that the linker could pick for another caller.
# Instrumentation that would add a constructor of its own is off there
# (AddressSanitizer registers each object with one, the fuzzer's coverage
# too); the baseline build of the same source keeps it. After each wider set
# is compiled, cmake/isa-check.sh reads its symbols and sections and fails
# the build on anything else.
function(qrv_isa_sources target)
  file(GLOB _isa CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.isa.cpp)
  if(NOT _isa)
    return()
  endif()
  set(_variants "Baseline|2|")
  if(QRV_ISA_DISPATCH AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    list(APPEND _variants "Avx2|4|-march=x86-64-v3" "Avx512|8|-march=x86-64-v4,-mprefer-vector-width=512")
    target_compile_definitions(${target} PRIVATE QRV_HAVE_ISA_AVX2 QRV_HAVE_ISA_AVX512)
  endif()
  set(_wider_flags "")
  if(QRV_SANITIZE)
    list(APPEND _wider_flags -fno-sanitize=address)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # The function-type check emits type descriptors as weak data.
      list(APPEND _wider_flags -fno-sanitize=function)
    endif()
  endif()
  if(QRV_FUZZ)
    # (The coverage ignore list of the global flags then goes unused.)
    list(APPEND _wider_flags -fno-sanitize=fuzzer-no-link -Wno-unused-command-line-argument)
  endif()
  foreach(_v ${_variants})
    string(REPLACE "|" ";" _parts "${_v}")
    list(GET _parts 0 _suffix)
    list(GET _parts 1 _lanes)
    list(LENGTH _parts _np)
    set(_flags "")
    if(_np GREATER 2)
      list(GET _parts 2 _flags)
      string(REPLACE "," ";" _flags "${_flags}")
    endif()
    set(_obj ${target}_isa_${_suffix})
    add_library(${_obj} OBJECT ${_isa})
    target_include_directories(${_obj} PRIVATE ${PROJECT_BINARY_DIR}/layers/${target})
    if(QRV_WERROR)
      target_compile_options(${_obj} PRIVATE -Werror)
    endif()
    target_compile_definitions(${_obj} PRIVATE QRV_ISA_SUFFIX=${_suffix} QRV_ISA_LANES=${_lanes})
    if(_flags)
      target_compile_options(${_obj} PRIVATE ${_flags} ${_wider_flags})
      set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${_obj}.checked)
      add_custom_command(
        OUTPUT ${_stamp}
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/isa-check.sh ${CMAKE_NM} ${CMAKE_READELF} ${_suffix} ${_stamp}
                "$<TARGET_OBJECTS:${_obj}>"
        DEPENDS ${_obj} $<TARGET_OBJECTS:${_obj}> ${PROJECT_SOURCE_DIR}/cmake/isa-check.sh
        COMMAND_EXPAND_LISTS
        COMMENT "Checking that the ${_suffix} objects of ${target} define only their kernels"
        VERBATIM)
      add_custom_target(${_obj}_check DEPENDS ${_stamp})
      add_dependencies(${target} ${_obj}_check)
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_obj}>)
  endforeach()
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
    if(QRV_SANITIZE)
      # Tests that would take minutes under the sanitizers use smaller inputs.
      target_compile_definitions(${_exe} PRIVATE QRV_SANITIZED)
    endif()
    add_test(NAME ${prefix}.${_n} COMMAND ${_exe})
    set_tests_properties(${prefix}.${_n} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 600)
  endforeach()
endfunction()
