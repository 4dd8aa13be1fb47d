/*
 * Passes libFuzzer's data and size on to velkofuzz::StoreFiles, unchanged.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/StoreFilesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velkofuzz::StoreFiles(data, size);
    return 0;
}
