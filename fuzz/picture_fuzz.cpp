/*
 * Hands each libFuzzer input to velkofuzz::Picture and returns 0.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/PictureHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velkofuzz::Picture(data, size);
    return 0;
}
