/*
 * Passes each libFuzzer input to the archive harness, whose failed checks escape as exceptions.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/ArchiveHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velkofuzz::Archive(data, size);
    return 0;
}
