/*
 * Gives the bytes libFuzzer generates to velkofuzz::ScriptLines, one call per input.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/ScriptHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velkofuzz::ScriptLines(data, size);
    return 0;
}
