# Shared compile settings and helpers for every engine component.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL 3 REQUIRED)
if(TAVRO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAVRO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Linking with lld: the test programs are large (GoogleTest, the engine's static libraries, Qt, sanitizer
# instrumentation), and the default linker takes about twice lld's CPU time and wall time on the largest.
# Falls back to the default linker when the compiler cannot use lld (scripts/install-deps.sh installs it).
option(TAVRO_USE_LLD "Link with lld when the compiler can use it" ON)
if(TAVRO_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TAVRO_HAVE_LLD)
  if(TAVRO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not found: linking with the default linker (scripts/install-deps.sh installs lld)")
  endif()
endif()

add_library(tavro_warnings INTERFACE)
target_compile_options(tavro_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)

set(TAVRO_SANITIZER_FLAGS "")
if(TAVRO_SANITIZE)
  set(TAVRO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(TAVRO_TSAN)
  set(TAVRO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(TAVRO_SANITIZER_FLAGS)
  add_compile_options(${TAVRO_SANITIZER_FLAGS})
  add_link_options(${TAVRO_SANITIZER_FLAGS})
  # The runtimes come from the executable (see tavro_ffi): a C program that loads the C++ engine needs
  # their C++ parts too (UBSan's vptr checks, which use the C++ runtime's type information), which
  # clang links only for C++ programs unless asked.
  add_link_options("$<$<AND:$<LINK_LANGUAGE:C>,$<C_COMPILER_ID:Clang>>:-fsanitize-link-c++-runtime;-lstdc++>")
endif()
# libFuzzer targets (clang only). In the sanitizer build (asan preset) they share its engine libraries:
# those and the targets' own code carry the coverage instrumentation, so the engine is built once for its
# tests and its fuzz targets, while the test programs and their helpers stay uninstrumented. The fuzz
# preset (make fuzz, optimised for long sessions) instruments every object instead.
set(TAVRO_COVERAGE_FLAGS "")
if(TAVRO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Also the first pass of a build folder configured before with gcc: CMake starts it again with clang.
  message(WARNING "TAVRO_FUZZ needs clang (libFuzzer): the fuzz targets are left out")
  set(TAVRO_FUZZ OFF)
endif()
if(TAVRO_FUZZ)
  if(TAVRO_SANITIZE)
    set(TAVRO_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
  else()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# tavro_component(NAME <name> SOURCES ... DEPS ...)
# One static, position-independent library per engine component; its public headers live in include/.
function(tavro_component)
  cmake_parse_arguments(C "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${C_NAME} STATIC ${C_SOURCES})
  target_include_directories(${C_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS} tavro_warnings)
  target_compile_options(${C_NAME} PRIVATE ${TAVRO_COVERAGE_FLAGS})
  set_target_properties(${C_NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Extra compile options for the test programs' own sources, never for the libraries under test nor the
# shared test helpers (fixture servers, fake transports), whose speed the timing-bounded tests rely on.
# Test code spends its run time in those libraries, while optimising its GoogleTest templates was about
# a third of its compile time (see the presets).
set(TAVRO_TEST_CODE_FLAGS "" CACHE STRING "Extra compile options for the test programs' own sources")
function(tavro_test_code target)
  if(TAVRO_TEST_CODE_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${TAVRO_TEST_CODE_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# The test programs compile their sources as one translation unit: each file alone parses the same
# GoogleTest (and, in the application, Qt and QCoro) headers and instantiates the same templates again,
# which is most of its compile time (a program of five files costs about a third to a half as one unit).
# Files that cannot share a unit with the others (helpers of the same name at namespace scope) are listed
# in SEPARATE_SOURCES and compiled on their own; so are files with compile properties of their own.
option(TAVRO_TEST_UNITY_BUILD "Compile each test program's sources as one unit" ON)

# A program with one source to share the unit keeps compiling it directly (nothing to gain, and the
# compiler cache can then share its object between checkouts: a unit names its sources by full path).
# tavro_test_unity(<target> <separate sources>...)
function(tavro_test_unity target)
  if(NOT TAVRO_TEST_UNITY_BUILD)
    return()
  endif()
  set(separate "")
  foreach(src IN LISTS ARGN)
    get_filename_component(src "${src}" ABSOLUTE)
    list(APPEND separate "${src}")
  endforeach()
  get_target_property(sources ${target} SOURCES)
  set(shared 0)
  foreach(src IN LISTS sources)
    get_filename_component(src "${src}" ABSOLUTE)
    if(src MATCHES "\\.(cpp|cc|cxx)$" AND NOT src IN_LIST separate)
      math(EXPR shared "${shared} + 1")
    endif()
  endforeach()
  if(shared LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # GCC takes the sources the unit includes for headers, and warns about every test fixture class in an
  # anonymous namespace whose tests are defined outside it.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# How CTest runs the GoogleTest programs: one test per program (all its cases in one process), or one
# test per case. A process per case costs more than most cases themselves, above all under the
# sanitizers, whose start-up maps and poisons the whole program; ON is for `ctest -R <case>` work.
option(TAVRO_TEST_PER_CASE "Register every GoogleTest case as a CTest test of its own" OFF)

# tavro_test(NAME <name> LABEL <label> SOURCES ... DEPS ... [THREADS] [PER_CASE] [TIMEOUT <s>]
#            [SEPARATE_SOURCES <files>])
# A GoogleTest program under the component's label, its sources compiled as one unit (see above). CTest runs it as one test named after the program;
# on failure it prints only the failing cases' output and their list (--gtest_brief). TIMEOUT is the
# whole program's (default 900 s). PER_CASE (or TAVRO_TEST_PER_CASE) registers each case as a test of
# its own, with TIMEOUT per case (default 300 s), for programs whose cases need a process each.
function(tavro_test)
  if(NOT TAVRO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADS;PER_CASE" "NAME;LABEL;TIMEOUT" "SOURCES;DEPS;SEPARATE_SOURCES" ${ARGN})
  set(labels ${T_LABEL})
  if(T_THREADS)
    # Multi-threaded tests also run in the ThreadSanitizer build, where they carry the label tsan.
    set_property(GLOBAL APPEND PROPERTY TAVRO_TSAN_TESTS ${T_NAME})
    if(TAVRO_TSAN)
      set(labels tsan)
    endif()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  tavro_test_unity(${T_NAME} ${T_SEPARATE_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main tavro_warnings)
  tavro_test_code(${T_NAME})
  if(T_PER_CASE OR TAVRO_TEST_PER_CASE)
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 300)
    endif()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  # A program target as the command: CTest runs it through the target's emulator, if any (the
  # system tests' network namespace).
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()

# tavro_fuzzer(NAME <name> LABEL <label> SOURCES ... DEPS ... [CORPUS dir])
# A libFuzzer target; in builds with TAVRO_FUZZ (asan and fuzz presets) CTest runs it for a few seconds on
# its seed corpus, under the labels fuzz and <label>.
set(TAVRO_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under make test")
function(tavro_fuzzer)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT TAVRO_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
  target_compile_options(${F_NAME} PRIVATE ${TAVRO_COVERAGE_FLAGS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TAVRO_FUZZERS ${F_NAME})
  set(args -max_total_time=${TAVRO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  if(F_CORPUS)
    add_test(NAME ${F_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}>
              -DWORK=${work} -DSEEDS=${F_CORPUS} "-DARGS=${args}" -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  else()
    add_test(NAME ${F_NAME}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DWORK=${work} "-DARGS=${args}"
              -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  endif()
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz;${F_LABEL}" TIMEOUT 120)
endfunction()

# tavro_benchmark(NAME <name> SOURCES ... DEPS ...)
function(tavro_benchmark)
  if(NOT TAVRO_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark tavro_warnings)
  set_property(GLOBAL APPEND PROPERTY TAVRO_BENCHMARKS ${B_NAME})
endfunction()

# tavro_app_test(NAME <name> LABEL <labels> SOURCES ... DEPS ... [GUI] [SERIAL] [WHOLE]
#                [SEPARATE_SOURCES <files>])
# A GoogleTest program of the application or the host: the cases run inside a Qt application object
# (QGuiApplication on the offscreen platform with GUI, else QCoreApplication); each case is one CTest test,
# or with WHOLE the program is one test (which may then carry several labels). Its sources compile as one
# unit, as tavro_test's do.
function(tavro_app_test)
  if(NOT TAVRO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;SERIAL;WHOLE" "NAME;TIMEOUT" "LABEL;SOURCES;DEPS;SEPARATE_SOURCES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  tavro_test_unity(${T_NAME} ${T_SEPARATE_SOURCES})
  tavro_test_code(${T_NAME})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} app_test_main_gui tavro_warnings)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} app_test_main_core tavro_warnings)
  endif()
  # Tests that need a real X server start their own (see host/tests/x_session.h).
  set(env "QT_QPA_PLATFORM=offscreen")
  if(T_WHOLE)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_SERIAL)
      set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
    endif()
    return()
  endif()
  # gtest_discover_tests passes its PROPERTIES on as a flat list, so a list value (several labels) would
  # spill into the next property names; it gets the first label, and a file CTest reads after the
  # discovered tests sets the whole list on them (tests whose names gtest leaves out of the list, those
  # with brackets, keep the first label).
  list(GET T_LABEL 0 first_label)
  set(props LABELS ${first_label} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${props}
    TEST_LIST ${T_NAME}_TESTS
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  list(LENGTH T_LABEL label_count)
  if(label_count GREATER 1)
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_file}
      "if(DEFINED ${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS [==[${T_LABEL}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()
