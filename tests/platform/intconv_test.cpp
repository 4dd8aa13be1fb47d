/*
 * Checks the conversion of text to a 32-bit integer in both its forms: StrToInt, which throws
 * EConvertError, and TryStrToInt, which returns a bool. Both parameterised suites hand the same
 * text to the two forms, so these cannot come to disagree on what is accepted. One table pairs
 * texts with their values, the other lists texts to refuse.
 */
#include "platform/IntConv.h"
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/Errors.h"

using namespace std::string_literals;

namespace {

struct GoodCase {
    std::string text;
    int32_t value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in GoodCase's namespace.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class StrToIntValid : public testing::TestWithParam<GoodCase> {};

TEST_P(StrToIntValid, Converts) {
    const GoodCase& c = GetParam();
    EXPECT_EQ(StrToInt(c.text), c.value);
    // No table entry expects 12345, so a call that returns true without storing a result fails
    // below.
    int32_t v = 12345;
    EXPECT_TRUE(TryStrToInt(c.text, v));
    EXPECT_EQ(v, c.value);
}

// Decimal texts stop at the signed limits, while hexadecimal ones may fill 32 bits and are read as
// two's complement: $80000000 is INT_MIN. Leading zeros count towards neither limit.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntValid,
    testing::Values(GoodCase{"0", 0}, GoodCase{"1", 1}, GoodCase{" 1", 1}, GoodCase{"    42", 42}, GoodCase{"+5", 5},
                    GoodCase{"-5", -5}, GoodCase{" -1", -1}, GoodCase{"-0", 0}, GoodCase{"007", 7},
                    GoodCase{"00000000002147483647", INT_MAX}, GoodCase{"2147483647", INT_MAX},
                    GoodCase{"-2147483648", INT_MIN}, GoodCase{"$1F", 31}, GoodCase{"$1f", 31}, GoodCase{"0x10", 16},
                    GoodCase{"0X1f", 31}, GoodCase{"x10", 16}, GoodCase{"X10", 16}, GoodCase{"0x0", 0},
                    GoodCase{" $a", 10}, GoodCase{"+$10", 16}, GoodCase{"-$1", -1}, GoodCase{"$7FFFFFFF", INT_MAX},
                    GoodCase{"$80000000", INT_MIN}, GoodCase{"$FFFFFFFF", -1}, GoodCase{"0xffffffff", -1},
                    GoodCase{"$0000000000FFFFFFFF", -1},
                    // A sign negates the 32-bit pattern and wraps.
                    GoodCase{"-$FFFFFFFF", 1}, GoodCase{"-$80000000", INT_MIN}, GoodCase{"-0x7FFFFFFF", -INT_MAX}));

class StrToIntInvalid : public testing::TestWithParam<std::string> {};

TEST_P(StrToIntInvalid, FailsNamingTheTextAsGiven) {
    const std::string& text = GetParam();
    try {
        StrToInt(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
        // what() is a C string: a NUL inside the text ends the message there.
        const std::string expected = "'" + text + "' is not a valid integer value";
        // Without a NUL, find gives npos and substr keeps the whole message.
        EXPECT_EQ(std::string(e.what()), expected.substr(0, expected.find('\0')));
    }
    int32_t v = 12345;
    EXPECT_FALSE(TryStrToInt(text, v));
}

// The s suffix keeps the NUL in the text, and the split literals stop an escape from taking in the
// digit after it.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntInvalid,
                         testing::Values("", " ", "   ", "1 ", "\t1", "1\t", "\n1", "12a", "1.0", "1,2", "1e3", "--1",
                                         "+-1", "-+1", "+", "-", "- 1", "+ 1", "$", "x", "X", "0x", "0X", "-$", "$ 1",
                                         "0x 1", "$-1", "$G", "0x1G", "$$1", "0x0x1", "00x10", "0b1", "1_000",
                                         "2147483648", "+2147483648", "-2147483649", "4294967296",
                                         "99999999999999999999999", "$100000000", "0x1FFFFFFFF",
                                         "$FFFFFFFFFFFFFFFFFFFF", "\xEF\xBC\x91",  // fullwidth digit one
                                         "\xC2\xA0"
                                         "1",  // no-break space is not a blank
                                         "1\0"s,
                                         "\0"
                                         "1"s));

}  // namespace
