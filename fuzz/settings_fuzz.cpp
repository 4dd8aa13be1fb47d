/*
 * Feeds each input from libFuzzer straight into velkofuzz::Settings, returning 0.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/SettingsHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velkofuzz::Settings(data, size);
    return 0;
}
