#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/ReadAhead.h"
#include "platform/Errors.h"
#include "tests/common/TestData.h"

namespace {

// A file whose bytes from `badFrom` on cannot be read.
class TFailingFile : public TMemoryStream {
public:
    TFailingFile(const std::string& bytes, int64_t badFrom) : badFrom_(badFrom) {
        Write(bytes.data(), bytes.size());
        SetPosition(0);
    }
    size_t Read(void* buf, size_t count) override {
        if (Position() + static_cast<int64_t>(count) > badFrom_) throw EReadError("the disk went away");
        return TMemoryStream::Read(buf, count);
    }

private:
    int64_t badFrom_;
};

std::string Drain(TInputPieces& pieces) {
    std::string out;
    size_t n = 0;
    while (const uint8_t* p = pieces.Next(n)) out.append(reinterpret_cast<const char*>(p), n);
    return out;
}

// A failed read ends the range it belongs to, at the piece where it failed,
// and only that range: the ranges after it are read as usual.
TEST(ReadAhead, ReadErrorReachesItsOwnRangeOnly) {
    const std::string file = Noise(5 * 1048576, 11);
    const int64_t bad = 1048576 + 3 * 1048576 / 2;  // inside the second range's second piece
    struct Case {
        const char* name;
        bool skipFirst;  // the first range is left unread: its bytes are dropped
    } cases[] = {{"EveryRangeTaken", false}, {"FirstRangeLeftUnread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFailingFile f(file, bad);
        arkivo::TReadAhead ahead(f, {{0, 1048576}, {1048576, 3 * 1048576}, {bad - 1, 1}});
        if (!c.skipFirst) {
            EXPECT_EQ(Drain(ahead.Range(0)), file.substr(0, 1048576));
        }
        TInputPieces& second = ahead.Range(1);
        size_t n = 0;
        const uint8_t* p = second.Next(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), file.substr(1048576, n));
        try {
            Drain(second);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "the disk went away");
        }
        EXPECT_EQ(Drain(ahead.Range(2)), file.substr(static_cast<size_t>(bad - 1), 1));
    }
}

}  // namespace
