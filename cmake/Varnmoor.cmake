# Build helpers shared by every module, test suite and benchmark.

# Compiler flags for the sanitizer builds that CI runs the engine suites under.
function(varnmoor_apply_sanitizer kind)
  if(kind STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(kind STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT kind STREQUAL "")
    message(FATAL_ERROR "VARNMOOR_SANITIZE must be empty, 'address' or 'thread', not '${kind}'")
  endif()
endfunction()

# varnmoor_module(<name> [DEPS <targets>...])
# One static library `varnmoor_<name>` from every .cpp in the calling folder and
# its subfolders. Headers are included as "<module>/<file>.h" from server/.
function(varnmoor_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(varnmoor_${name} STATIC ${sources})
  target_include_directories(varnmoor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/server)
  target_compile_options(varnmoor_${name} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  target_link_libraries(varnmoor_${name} PUBLIC ${ARG_DEPS})
  add_dependencies(engine_libraries varnmoor_${name})
endfunction()

# varnmoor_test(<name> [LABELS <labels>...] [LIBS <targets>...])
# A GoogleTest executable from every *_test.cpp in the calling folder, registered
# with CTest test by test. Label "engine" marks the suites CI runs under sanitizers.
function(varnmoor_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_compile_definitions(${name} PRIVATE
    VARNMOOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARNMOOR_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  if("engine" IN_LIST ARG_LABELS)
    add_dependencies(engine_tests ${name})
  endif()
endfunction()

# Adds every immediate subfolder of the calling folder that has a CMakeLists.txt,
# so a new module or suite only needs its own folder.
function(varnmoor_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
