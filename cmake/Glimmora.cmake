# Shared build helpers: every folder's CMakeLists.txt stays a few lines long.
include_guard(GLOBAL)

# The CI trees (presets "test" and "tsan", and scripts/fuzz) build for speed:
# each target's sources are compiled a batch at a time as one unity source, so
# that the Qt and GoogleTest headers and their inline code are compiled once
# per batch instead of once per file; the debug information holds line tables
# only (a sanitizer's report still names file and line); lld links. A library
# source that cannot share a unity source with the others of its target (a
# clash of file-local names with another file) is best fixed by a small rename;
# otherwise it is left out with
#   set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in its folder's CMakeLists.txt. Test sources are kept apart by
# glimmora_add_test. The "dev" and "release" builds compile each file alone,
# so that a missing include still shows there.
option(GLIMMORA_CI_BUILD "Unity sources, line tables only and lld, for the CI trees" OFF)
set(GLIMMORA_UNITY_BATCH_SIZE 16 CACHE STRING "Most sources of one target compiled together as one unity source")
if(GLIMMORA_CI_BUILD)
  # lld links the many test executables (each with large static libraries) in a
  # fraction of the time of the default linker.
  find_program(GLIMMORA_LLD ld.lld)
  if(GLIMMORA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${GLIMMORA_UNITY_BATCH_SIZE})
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
endif()

# Compile flags for all our own targets.
add_library(glimmora_flags INTERFACE)
target_compile_options(glimmora_flags INTERFACE -Wall -Wextra)
target_compile_definitions(glimmora_flags INTERFACE QT_NO_KEYWORDS)
# GCC counts a .cpp file included into a unity source as a header and warns
# that its classes, in a named namespace, hold types of the file's anonymous
# namespace; compiled alone (dev, release) the same code rightly passes.
if(GLIMMORA_CI_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(glimmora_flags INTERFACE -Wno-subobject-linkage)
endif()
if(GLIMMORA_SANITIZE AND GLIMMORA_TSAN)
  message(FATAL_ERROR "GLIMMORA_SANITIZE and GLIMMORA_TSAN exclude each other")
endif()
if(GLIMMORA_SANITIZE)
  target_compile_options(glimmora_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(glimmora_flags INTERFACE -fsanitize=address,undefined)
endif()
if(GLIMMORA_TSAN)
  target_compile_options(glimmora_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(glimmora_flags INTERFACE -fsanitize=thread)
endif()
# Fuzzing (clang): every library is instrumented for libFuzzer and runs under
# AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz executables link
# -fsanitize=fuzzer themselves (fuzz/CMakeLists.txt).
if(GLIMMORA_FUZZ)
  if(GLIMMORA_TSAN)
    message(FATAL_ERROR "GLIMMORA_FUZZ and GLIMMORA_TSAN exclude each other")
  endif()
  target_compile_options(glimmora_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(glimmora_flags INTERFACE -fsanitize=address,undefined)
endif()

macro(glimmora_find_dependencies)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
  pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
  pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  if(GLIMMORA_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(GLIMMORA_BENCH)
    find_package(benchmark REQUIRED)
    pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
  endif()
endmacro()

# glimmora_add_module(NAME <name> [DIRS <subfolders>] [SOURCES <files>] [DEPENDS <targets>])
# Builds glimmora_<name> as one static library from the *.cpp and *.h files of the
# current folder (or of the listed subfolders), plus any extra SOURCES.
function(glimmora_add_module)
  cmake_parse_arguments(M "" "NAME" "DIRS;SOURCES;DEPENDS" ${ARGN})
  set(files ${M_SOURCES})
  if(NOT M_DIRS)
    set(M_DIRS .)
  endif()
  foreach(dir ${M_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  if(NOT files)
    message(STATUS "glimmora_${M_NAME}: no sources yet")
    return()
  endif()
  add_library(glimmora_${M_NAME} STATIC ${files})
  target_include_directories(glimmora_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(glimmora_${M_NAME} PUBLIC glimmora_flags ${M_DEPENDS})
endfunction()

# glimmora_add_program_module(NAME <name> SOURCES <files> [DEPENDS <targets>])
# A module the program loads on first use (platform/foundation/ProgramModule.h):
# glimmora_<name>_module, the file "lib/glimmora-<name>.so" of the build, beside
# the program's "bin" as in the installed tree. Outside the sanitizer builds it
# is complete by itself: a symbol it lacks fails the build, not its first use.
function(glimmora_add_program_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  set(target glimmora_${M_NAME}_module)
  add_library(${target} MODULE ${M_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE glimmora_flags ${M_DEPENDS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME glimmora-${M_NAME}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(NOT GLIMMORA_SANITIZE AND NOT GLIMMORA_TSAN AND NOT GLIMMORA_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# glimmora_add_test(NAME <name> [WIDGETS | WEBENGINE] [THREADED] [SOURCES <files>] [DEPENDS <targets>]
#                   [LONG_SUITES <suites>])
# One test executable per folder (or per group of units), made from the
# tst_*.cpp files of the current folder unless SOURCES are given. THREADED marks
# the tests of code that runs on worker threads: only those are built and run by
# the ThreadSanitizer build (the preset "tsan"); every test runs in the others.
# WEBENGINE gives the executable a QApplication set up for Qt WebEngine (the
# map tests).
#
# ctest runs the executable's cases in groups, one process per group: at most
# GLIMMORA_TEST_GROUP_SIZE cases together, a larger suite split in parts and
# small suites packed together (cmake/GlimmoraTestGroups.cmake), so that the cost of starting a process
# under the sanitizers is paid per group rather than per case while ctest still
# runs groups in parallel. The groups are found when ctest starts, from the
# executable's list of cases, so new cases need no new configure step. The
# cases of LONG_SUITES (suites whose cases take many seconds each) run one per
# process and start first, so that they do not end up as the run's tail.
# Under ThreadSanitizer a group holds one suite only, as many as six of its
# cases: after a suite that forks child processes from a process with threads
# (the killed-save test), ThreadSanitizer reports false races in the next suite.
if(GLIMMORA_TSAN)
  set(GLIMMORA_TEST_GROUP_SIZE 6 CACHE STRING "Most GoogleTest cases that ctest runs in one test process")
  set(GLIMMORA_TEST_PACK_SUITES OFF)
else()
  set(GLIMMORA_TEST_GROUP_SIZE 10 CACHE STRING "Most GoogleTest cases that ctest runs in one test process")
  set(GLIMMORA_TEST_PACK_SUITES ON)
endif()
function(glimmora_add_test)
  cmake_parse_arguments(T "WIDGETS;WEBENGINE;THREADED" "NAME" "SOURCES;DEPENDS;LONG_SUITES" ${ARGN})
  set(files)
  foreach(f IN LISTS T_SOURCES)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${f}")
  endforeach()
  if(NOT files)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  endif()
  if(NOT files)
    return()
  endif()
  set(exe tst_${T_NAME})
  # The ThreadSanitizer build leaves the others out of its build and its tests
  # (the target stays defined, for what the folder adds to it).
  set(left_out OFF)
  if(GLIMMORA_TSAN AND NOT T_THREADED)
    set(left_out ON)
  endif()
  if(left_out)
    add_executable(${exe} EXCLUDE_FROM_ALL ${files})
  else()
    add_executable(${exe} ${files})
  endif()
  # In a unity build each test source goes into a namespace of its own (inside
  # an anonymous one: nothing of a test file is seen outside it), after
  # a prologue that includes every header the sources include, so test files
  # need not keep their local helpers' names apart (see
  # cmake/GlimmoraUnityPrologue.cmake). A test source that must define
  # something at file scope (a specialisation of a template from elsewhere, a
  # function that a header declares) is left out of the unity source with
  # SKIP_UNITY_BUILD_INCLUSION.
  if(CMAKE_UNITY_BUILD)
    set(prologue "${CMAKE_CURRENT_BINARY_DIR}/${exe}_unity_prologue.h")
    string(JOIN "|" joined ${files})
    add_custom_command(OUTPUT "${prologue}"
      COMMAND ${CMAKE_COMMAND} "-DGLIMMORA_PROLOGUE=${prologue}" "-DGLIMMORA_SOURCES=${joined}"
              -P "${PROJECT_SOURCE_DIR}/cmake/GlimmoraUnityPrologue.cmake"
      DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/GlimmoraUnityPrologue.cmake"
      COMMENT "Collecting the headers of ${exe}'s sources" VERBATIM)
    target_sources(${exe} PRIVATE "${prologue}")
    set_target_properties(${exe} PROPERTIES
      UNITY_BUILD_UNIQUE_ID GLIMMORA_UNITY_FILE
      UNITY_BUILD_CODE_BEFORE_INCLUDE "#include \"${prologue}\"\nnamespace { namespace GLIMMORA_UNITY_FILE {"
      UNITY_BUILD_CODE_AFTER_INCLUDE "} } // namespace GLIMMORA_UNITY_FILE")
  endif()
  # Widget tests get a QApplication, the others a QGuiApplication; the map
  # tests a QApplication set up for the web engine.
  if(T_WEBENGINE)
    target_link_libraries(${exe} PRIVATE glimmora_test_support_webengine)
  elseif(T_WIDGETS)
    target_link_libraries(${exe} PRIVATE glimmora_test_support_widgets)
  else()
    target_link_libraries(${exe} PRIVATE glimmora_test_support_gui)
  endif()
  target_link_libraries(${exe} PRIVATE glimmora_test_support glimmora_resources ${T_DEPENDS})
  if(left_out)
    return()
  endif()
  # "glimmora_tests" builds every test executable of this build and what they
  # link, and nothing else (scripts/test builds the ThreadSanitizer tree so).
  add_dependencies(glimmora_tests ${exe})

  set(groups "${CMAKE_CURRENT_BINARY_DIR}/${exe}_groups.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT
"set(GLIMMORA_TEST_EXE [==[$<TARGET_FILE:${exe}>]==])
set(GLIMMORA_TEST_GROUPS [==[${groups}]==])
if(EXISTS \"\${GLIMMORA_TEST_EXE}\")
  if(NOT EXISTS \"\${GLIMMORA_TEST_GROUPS}\" OR \"\${GLIMMORA_TEST_EXE}\" IS_NEWER_THAN \"\${GLIMMORA_TEST_GROUPS}\")
    set(GLIMMORA_TEST_LABEL [==[${T_NAME}]==])
    set(GLIMMORA_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(GLIMMORA_TEST_GROUP_SIZE ${GLIMMORA_TEST_GROUP_SIZE})
    set(GLIMMORA_TEST_PACK_SUITES ${GLIMMORA_TEST_PACK_SUITES})
    set(GLIMMORA_TEST_LONG_SUITES [==[${T_LONG_SUITES}]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/GlimmoraTestGroups.cmake]==])
  endif()
  include(\"\${GLIMMORA_TEST_GROUPS}\")
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
