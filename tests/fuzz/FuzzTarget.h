#pragma once
// A fuzz target is one function over a byte string, written as
//   QUARVEL_FUZZ_TARGET(Name) { ... data, size ... }
// It is the function FuzzName in the ordinary build, where the replay tests
// call it over the corpus and over generated inputs; built by scripts/fuzz with
// clang's -fsanitize=fuzzer (QUARVEL_LIBFUZZER) it is libFuzzer's entry as well.
#include <cstddef>
#include <cstdint>

#ifdef QUARVEL_LIBFUZZER
#define QUARVEL_LIBFUZZER_ENTRY(name)                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {       \
        return Fuzz##name(data, size);                                                         \
    }
#else
#define QUARVEL_LIBFUZZER_ENTRY(name)
#endif

#define QUARVEL_FUZZ_TARGET(name)                                 \
    int Fuzz##name(const std::uint8_t* data, std::size_t size);   \
    QUARVEL_LIBFUZZER_ENTRY(name)                                 \
    int Fuzz##name(const std::uint8_t* data, std::size_t size)
