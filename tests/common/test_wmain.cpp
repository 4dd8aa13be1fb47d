// Entry point of the Windows test binaries, which link with -municode like the
// product: gtest_main's main() would never be called there.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    // Test names and failure messages are UTF-8; let a console show them as such.
    SetConsoleOutputCP(CP_UTF8);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
#endif
