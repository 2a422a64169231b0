# The standard and library headers most of the game's files include, precompiled once for each of
# the two libraries of many files: on the others the precompiling costs more than it saves.
set(VANTORY_PCH <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <deque>
  <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <regex> <set> <span>
  <sstream> <string> <string_view> <thread> <utility> <vector> <fmt/format.h> <nlohmann/json.hpp>)

# vantory_component(NAME [DEPS lib...]): src/NAME/*.cpp as the static library NAME_lib.
function(vantory_component name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(${name}_lib STATIC ${sources})
  target_include_directories(${name}_lib PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name}_lib PUBLIC ${arg_DEPS} fmt::fmt Threads::Threads)
  list(LENGTH sources count)
  if(count GREATER 30)
    target_precompile_headers(${name}_lib PRIVATE ${VANTORY_PCH})
  endif()
endfunction()

# vantory_tests(NAME [SANITIZE] [THREADS] [PROCESSORS n] [COST s] [SERIAL filter] [DEPS lib...]):
# tests/NAME/*_test.cpp as one test program. SANITIZE marks it for the AddressSanitizer build of
# scripts/test, THREADS for its ThreadSanitizer build (the programs whose code runs on several threads);
# PROCESSORS tells ctest how many cores each of its tests keeps busy, so parallel runs leave room, and
# the tests' own pools take that many threads (VANTORY_TEST_THREADS). COST is the seconds its longest
# tests take: ctest starts the costliest first, which a fresh build (CI's) knows only from this.
function(vantory_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SANITIZE;THREADS" "PROCESSORS;COST;SERIAL" "DEPS")
  if(NOT arg_PROCESSORS)
    set(arg_PROCESSORS 1)
  endif()
  if(NOT arg_COST)
    set(arg_COST 0)
  endif()
  # The sanitizer build holds only the programs marked for it.
  if(VANTORY_SANITIZE AND NOT arg_SANITIZE)
    return()
  endif()
  if(VANTORY_TSAN AND NOT arg_THREADS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${arg_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    VANTORY_FIXTURES="${CMAKE_SOURCE_DIR}/tests/${name}/fixtures"
    VANTORY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTORY_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VANTORY_BIN_DIR="${VANTORY_BIN_DIR}"
    VANTORY_TEST_THREADS=${arg_PROCESSORS})
  if(arg_SANITIZE)
    add_dependencies(sanitize_tests ${target})
  endif()
  if(arg_THREADS)
    add_dependencies(thread_tests ${target})
  endif()
  if(VANTORY_TSAN)
    target_compile_definitions(${target} PRIVATE VANTORY_TSAN=1)
  endif()
  # SERIAL names the tests (a gtest filter) that keep real time and so run with nothing beside them.
  if(arg_SERIAL)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      TEST_FILTER "-${arg_SERIAL}"
      PROPERTIES LABELS ${name} PROCESSORS ${arg_PROCESSORS} COST ${arg_COST}
      DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      TEST_FILTER "${arg_SERIAL}"
      PROPERTIES LABELS ${name} RUN_SERIAL TRUE COST ${arg_COST}
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS ${name} PROCESSORS ${arg_PROCESSORS} COST ${arg_COST}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vantory_bench(NAME [DEPS lib...]): bench/NAME_bench.cpp, a Google Benchmark program.
function(vantory_bench name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS")
  add_executable(${name}_bench ${CMAKE_SOURCE_DIR}/bench/${name}_bench.cpp)
  set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name}_bench PRIVATE ${arg_DEPS} benchmark::benchmark)
  target_compile_definitions(${name}_bench PRIVATE VANTORY_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VANTORY_BIN_DIR="${VANTORY_BIN_DIR}")
endfunction()
