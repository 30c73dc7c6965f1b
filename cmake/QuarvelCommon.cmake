# Settings every target of ours shares: warnings, sanitizers, include root.
function(quarvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUARVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT QUARVEL_FULL_DEBUG_INFO)
    # Line tables name the file and line of every frame, which is what a failure's, a
    # crash's or a sanitizer's stack needs; full -g costs up to half again as much to
    # compile and makes objects four times larger for the linker to read.
    target_compile_options(${target} PRIVATE -g1)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # GCC has C++14's sized operator delete on; clang before 19 (Debian 12 has 14) only when asked.
    target_compile_options(${target} PRIVATE -fsized-deallocation)
  endif()
  if(QUARVEL_SANITIZE)
    # Undefined behaviour stops the test that meets it, as a memory error does. -O1 keeps the
    # instrumented build and its run short while still finding what -O2 code would hit.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                           -fno-omit-frame-pointer -O1)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(QUARVEL_LIBFUZZER)
    # Our code carries the fuzzer's coverage points and the sanitizers' checks;
    # the system libraries stay as they are, so the search stays in our code.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY QUARVEL_TARGETS ${target})
endfunction()

# A static library of one subsystem folder: every .cpp in the folder (not recursive).
function(quarvel_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    quarvel_target_defaults(${name})
  else()
    # A subsystem whose code has not been written yet still links.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# One GoogleTest executable per test folder; each case becomes one CTest test.
function(quarvel_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_sources})
  quarvel_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QUARVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                             QUARVEL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  if("slow" IN_LIST ARG_LABELS AND NOT QUARVEL_BUILD_SLOW_TESTS)
    # A build that never runs them (the sanitizer pass) does not build them either.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  include(GoogleTest)
  set(_props TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND _props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${_props})
endfunction()

# Called once after every target is defined. The tests' own code (the suites, the
# fakes, the real-window stage: every target of tests/) is built with -Og: optimising
# it is most of what the nested JSON literals, GoogleTest's macros and the rigs cost
# to compile, and it only drives the libraries, which keep the build's own flags
# (the sanitizer pass's -O1, -O2 otherwise). The fuzz targets keep the fuzzer's flags.
#
# The same code is also built in batches of QUARVEL_TEST_UNITY_BATCH files (CMake's unity
# build): a batch reads the JSON library, GoogleTest and Qt once instead of once per file.
# The libraries are batched only when QUARVEL_LIBRARY_UNITY_BATCH asks for it (the
# sanitizer pass and CI, where nobody edits), so in a developer's build a change to one of their
# files still compiles that file alone. A file whose file-local names clash with another's
# in its folder, or whose meaning a neighbour's declarations would change, is listed in
# QUARVEL_UNITY_ALONE below and compiled on its own.
set(QUARVEL_UNITY_ALONE
  # Xlib's macros (Status, Bool, None) break the Qt and GoogleTest headers of a neighbour.
  tests/realwindow/XTestInput.cpp
  # Their file-local helpers share a name with a neighbour's (kSoname and Load, Handle,
  # kMaxSheetRows, OneOf, kDropWait).
  common/CurlLibrary.cpp
  documents/ZipWriter.cpp
  documents/exports/ExcelWorkbookBuilder.cpp
  documents/reading/HtmlTokenizerForeign.cpp
  archive/ArchiveKeeper.cpp
)

# Compiles a target's files in batches of the given size (1: each alone).
function(quarvel_unity_batches target batch)
  if(batch GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # GCC's warning on a class with a base from an anonymous namespace is meant for
    # headers, so it is silent in the file compiled but speaks for each file a batch
    # includes; a class of one file in its own anonymous namespace is sound.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(quarvel_test_code_flags)
  if(QUARVEL_LIBFUZZER)
    return()
  endif()
  get_property(_targets GLOBAL PROPERTY QUARVEL_TARGETS)
  foreach(_target ${_targets})
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_type ${_target} TYPE)
    string(FIND "${_dir}/" "${PROJECT_SOURCE_DIR}/tests/" _at)
    if(_at EQUAL 0)
      target_compile_options(${_target} PRIVATE -Og)
      quarvel_unity_batches(${_target} ${QUARVEL_TEST_UNITY_BATCH})
    elseif(_type STREQUAL "STATIC_LIBRARY")
      quarvel_unity_batches(${_target} ${QUARVEL_LIBRARY_UNITY_BATCH})
    endif()
  endforeach()
  foreach(_file ${QUARVEL_UNITY_ALONE})
    get_filename_component(_folder ${PROJECT_SOURCE_DIR}/${_file} DIRECTORY)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${_file} DIRECTORY ${_folder}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
