# Shared build rules: warnings, visibility, run paths and the helpers every
# component uses to declare its libraries, programs and tests.

add_compile_options(-Wall -Wextra)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(LARK_SANITIZE AND LARK_TSAN)
  message(FATAL_ERROR "LARK_TSAN and LARK_SANITIZE cannot be combined: use one build folder for each")
endif()

if(LARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The ThreadSanitizer configuration: only the programs of tests labelled
# `tsan` are built (target lark_tsan_tests), and `ctest -L tsan` runs them.
if(LARK_TSAN)
  add_compile_options(-fsanitize=thread -O1 -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
add_custom_target(lark_tsan_tests)

# The fuzzing configuration (clang): every library instrumented for
# libFuzzer and built with AddressSanitizer and UndefinedBehaviorSanitizer;
# only the lark_fuzz_target programs link the fuzzer itself.
if(LARK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Debug information. Full (-g) by default. It is a third to a half of what
# compiling costs, and the scripted builds need little of it:
# LARK_DEBUG_INFO=OFF (test.sh, run.sh, scripts/fuzz.sh) keeps none in the
# optimised build, and line tables (-g1: the file and line of each frame in the reports of the
# sanitizers and the fuzzer) in the sanitizer, ThreadSanitizer and fuzzing
# builds. Given last, the level overrides that of the build type.
option(LARK_DEBUG_INFO "Full debug information; OFF: line tables under the sanitizers, none otherwise" ON)
if(LARK_DEBUG_INFO)
  if(LARK_TSAN)
    add_compile_options(-g)
  endif()
elseif(LARK_SANITIZE OR LARK_TSAN OR LARK_FUZZ)
  add_compile_options(-g1)
else()
  add_compile_options(-g0)
endif()

# Executables follow POSITION_INDEPENDENT_CODE at link time too (-no-pie).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

# Combined (unity) compilation: the sources of a target are compiled
# together, so the headers every test and library source includes
# (GoogleTest, Qt, the standard library) are parsed and their templates
# instantiated once a target instead of once a source. File-local names must
# therefore be distinct within a target. LARK_UNITY=OFF compiles each source
# on its own (a developer's incremental edits, a single file's errors).
# LARK_UNITY_BATCH_SIZE: 0, the whole target in one run, measured the
# least compiler time; the largest target (kz_tests) then takes about a
# minute, a fifth of the whole build's wall time at four jobs.
option(LARK_UNITY "Compile the sources of each target in combined batches" ON)
set(LARK_UNITY_BATCH_SIZE 0 CACHE STRING "Sources combined into one compiler run when LARK_UNITY is ON (0: the whole target)")
set(CMAKE_UNITY_BUILD ${LARK_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${LARK_UNITY_BATCH_SIZE})
# GCC spares the main source file its warning about a class whose base lies
# in an anonymous namespace (a fixture and its TEST_F classes), since only a
# header could define such a class twice. In a batch every source is an
# included file, so the warning would name every test of a fixture.
if(LARK_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Installed instance folders keep every library beside the programs.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

# Every target declared in DIR and the folders below it, for rules applied
# once the whole tree is declared.
function(lark_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    lark_targets_below("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The tests' own code (every target declared in a folder named tests or
# testsupport: test programs, their fixtures and test plug-ins) is compiled
# with -Og in the optimised build types: what they check, the libraries,
# plug-ins and programs of build/bin, keeps the build type's optimisation,
# and these sources, most of the compile, take about 60 % of the time.
# Benchmarks keep the build type's. Runs once every component is declared.
function(lark_tune_test_code)
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
    return()
  endif()
  lark_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(name IN LISTS targets)
    get_target_property(type ${name} TYPE)
    get_target_property(dir ${name} SOURCE_DIR)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    file(RELATIVE_PATH dir "${CMAKE_SOURCE_DIR}" "${dir}")
    if(dir MATCHES "(^|/)(tests|testsupport)(/|$)")
      target_compile_options(${name} PRIVATE -Og)
    endif()
  endforeach()
endfunction()

# A shared library that other modules link (libplatform.so, libdbe.so).
function(lark_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${LARK_BIN_DIR}
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A library loaded by name ("NAME.DLL" maps to <program folder>/name.so):
# no "lib" prefix, soname equal to the file name, so a module that is both
# linked and loaded by name is one instance in the process.
function(lark_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    NO_SONAME OFF
    LIBRARY_OUTPUT_DIRECTORY ${LARK_BIN_DIR}
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,-soname,${name}.so -Wl,--no-undefined)
endfunction()

function(lark_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${LARK_BIN_DIR}
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A GoogleTest program. Tests land in build/tests, never in the program
# folder; each case is its own CTest test, so `ctest -j` spreads them, named
# after its program (`NAME.Suite.Test`), so `ctest -R NAME` selects them.
#   lark_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l])
# Labels: `tsan` adds the program to lark_tsan_tests (the ThreadSanitizer
# stage); `browser` (a real Chromium, testsupport/browser/) keeps the test out
# of that stage and runs it alone among browser tests (RESOURCE_LOCK).
# DEMO: the program's tests install the demo site (server/tests/demo_instance.h);
# under CTest they copy the one instance the fixture test lark_demo_template
# installs at the start of the run.
function(lark_test name)
  cmake_parse_arguments(T "DEMO" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT LARK_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lark_testmain)
  # Linked at a fixed address: a position-independent test program has a
  # relocation for every address in its data (a million in the largest
  # under the sanitizers), which each of its processes, one a test, applies
  # at start.
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE OFF
    RUNTIME_OUTPUT_DIRECTORY ${LARK_TEST_BIN_DIR}
    BUILD_WITH_INSTALL_RPATH OFF
    BUILD_RPATH "${LARK_BIN_DIR};${LARK_TEST_BIN_DIR}")
  target_compile_definitions(${name} PRIVATE
    LARK_BIN_DIR="${LARK_BIN_DIR}"
    LARK_TEST_BIN_DIR="${LARK_TEST_BIN_DIR}"
    LARK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if("browser" IN_LIST T_LABELS)
    list(REMOVE_ITEM T_LABELS tsan)
  endif()
  set(props TIMEOUT 300)
  if("browser" IN_LIST T_LABELS)
    list(APPEND props RESOURCE_LOCK browser)
  endif()
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(lark_tsan_tests ${name})
  endif()
  if(T_DEMO)
    set(template "${LARK_TEST_BIN_DIR}/demo-template")
    get_property(declared GLOBAL PROPERTY LARK_DEMO_TEMPLATE_DECLARED)
    if(NOT declared)
      set_property(GLOBAL PROPERTY LARK_DEMO_TEMPLATE_DECLARED ON)
      add_test(NAME lark_demo_template
        COMMAND "${CMAKE_SOURCE_DIR}/server/tests/demo-template.sh" "${LARK_BIN_DIR}" "${template}")
      set_tests_properties(lark_demo_template PROPERTIES FIXTURES_SETUP lark_demo_template TIMEOUT 300)
    endif()
    find_package(SQLite3 REQUIRED)
    target_link_libraries(${name} PRIVATE SQLite::SQLite3)
    list(APPEND props FIXTURES_REQUIRED lark_demo_template ENVIRONMENT "LARK_DEMO_TEMPLATE=${template}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(T_LABELS)
    # Set once the tests are discovered: a list among gtest_discover_tests'
    # PROPERTIES keeps only its first item.
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# A libFuzzer program, built only in the LARK_FUZZ configuration, into
# fuzz/ of the build folder; the target lark_fuzz builds every one.
# scripts/fuzz.sh runs each for a bounded time, seeded from
# <its source folder>/corpus/<name>/ when that exists.
#   lark_fuzz_target(NAME SOURCES a.cpp LIBS x y)
function(lark_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT LARK_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    BUILD_WITH_INSTALL_RPATH OFF
    BUILD_RPATH "${LARK_BIN_DIR}")
  if(NOT TARGET lark_fuzz)
    add_custom_target(lark_fuzz)
  endif()
  add_dependencies(lark_fuzz ${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
endfunction()
