# One place for warnings and the floating-point rules every target shares.
# Numeric results are bit-exact by design: no contraction into FMA, no fast-math.
set(ZELVOR_FP_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND ZELVOR_FP_FLAGS -fno-unsafe-math-optimizations)
endif()

function(zelvor_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} INTERFACE ${ZELVOR_FP_FLAGS})
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion)
  # Locking marked in base/Mutex.h is checked where the compiler can.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  # Public, so that whatever links a numeric library is built by the same rules.
  target_compile_options(${target} PUBLIC ${ZELVOR_FP_FLAGS})
  if(ZELVOR_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# For code whose results hang on its float rounding points. GCC 12's SLP
# vectorizer drops the rounding of (double)(float)x when it pairs two such
# expressions, which changes results in their last bits.
function(zelvor_exact_float target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-tree-vectorize -fno-tree-slp-vectorize)
  endif()
endfunction()

# A GoogleTest executable registered with ctest, one test per case.
function(zelvor_gtest name)
  add_executable(${name} ${ARGN})
  zelvor_defaults(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ZELVOR_SHARED_DIR=${ZELVOR_SHARED_DIR}")
endfunction()
