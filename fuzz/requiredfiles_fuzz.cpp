/*
 * Runs velkofuzz::RequiredFiles once on the bytes of each libFuzzer input.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/RequiredFilesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velkofuzz::RequiredFiles(data, size);
    return 0;
}
