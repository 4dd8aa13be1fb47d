// A target name holding a NUL: the system would act on the text before it, so
// replacing "a\0b" would put the temporary at "a" and delete the file there.
#include <gtest/gtest.h>

#include <string>

#include "platform/Errors.h"
#include "platform/ReplacingFile.h"
#include "tests/common/TempDir.h"

namespace {

TEST(ReplacingFileNul, IsRefusedAndTheFileTheTextBeforeItNamesStays) {
    TempDir dir;
    dir.Write("a", "precious");
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        try {
            TReplacingFile f(dir / "a" + std::string("\0b", 2));
            f.Write("new", 3);
            if (commit) f.Commit();
            ADD_FAILURE() << "a target with a NUL was accepted";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"", 0), 0u) << e.what();
        }
        EXPECT_EQ(dir.Read("a"), "precious");
        EXPECT_TRUE(dir.Temporaries().empty());
    }
}

}  // namespace
