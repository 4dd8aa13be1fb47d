/*
 * Windows only: resolves one function that kernel32 has and one it lacks through dyn::Resolve,
 * then checks the slots and the returned verdict.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include "platform/DynProcs_win.h"

namespace {

TEST(DynProcs, FillsEverySlotAndTellsWhetherTheRequiredOnesWereThere) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    struct Case {
        const char* name;
        bool requireMissing;
        bool resolved;
    } cases[] = {{"OnlyTheMissingOneOptional", false, true}, {"MissingOneRequired", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD(WINAPI * tick)() = nullptr;
        // Starts as a non-null dummy, since a slot left untouched would otherwise look cleared.
        void(WINAPI * missing)() = reinterpret_cast<void(WINAPI*)()>(1);
        const bool resolved = dyn::Resolve(
            kernel, {dyn::Proc(tick, "GetTickCount"), dyn::Proc(missing, "NoSuchFunctionHere", c.requireMissing)});
        EXPECT_EQ(resolved, c.resolved);
        ASSERT_NE(tick, nullptr);
        EXPECT_GT(tick(), 0u);
        EXPECT_EQ(missing, nullptr);  // an absent function clears what the slot held
    }
    DWORD(WINAPI * tick)() = nullptr;
    // Without a module the call fails even though its one entry is optional.
    EXPECT_FALSE(dyn::Resolve(nullptr, {dyn::Optional(tick, "GetTickCount")}));
    EXPECT_EQ(tick, nullptr);
}

}  // namespace
#endif
