# The libFuzzer build (-DKELVRA_LIBFUZZER=ON): every module instrumented for coverage and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link libFuzzer itself.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "KELVRA_LIBFUZZER needs clang 16 or later (clang++-16 from Debian's clang-16)")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# libstdc++ 12 declares std::expected only when the compiler reports the C++20 concepts of
# P0848; clang 16 implements them but still reports the older value. Raising the value for this
# build is the only change: no other library and no header is replaced.
include(CheckCXXSourceCompiles)
set(KELVRA_EXPECTED_FLAGS -D__cpp_concepts=202002L -Wno-macro-redefined)
set(CMAKE_REQUIRED_FLAGS "-std=c++2b")
check_cxx_source_compiles("#include <expected>\nint main() { return std::expected<int, int>(0).value(); }"
                          KELVRA_EXPECTED_AS_IS)
if(NOT KELVRA_EXPECTED_AS_IS)
  add_compile_options(${KELVRA_EXPECTED_FLAGS})
  # The client embedding tool replaces its compile options with its own (it runs uninstrumented).
  set(KELVRA_LIBFUZZER_EMBED_OPTIONS ${KELVRA_EXPECTED_FLAGS})
endif()
unset(CMAKE_REQUIRED_FLAGS)
