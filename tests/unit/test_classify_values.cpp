// The float copy of a classify array: every element read as a double, then narrowed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "source/classify_message.h"

namespace {

// Comparing bits tells -0.0 from 0.0, which compare equal as floats, so the "-0" and "-0.0" cases
// also check the sign.
uint32_t bits_of(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

TEST(ClassifyValues, EachElementIsNarrowedFromItsDoubleValue) {
    // Integers that floats cannot hold, halfway cases, 64-bit integers, fractions, exponents.
    const std::vector<std::string> cases = {
        "16777217",
        "16777219",
        "-33554435",
        "2147483647",
        "-2147483648",
        "2147483648",
        "9007199254740993",
        "-9223372036854775807",
        "18446744073709551615",
        "0.1",
        "-0",
        "-0.0",
        "3e0",
        "1e39",
    };
    std::string text = "[";
    for (size_t ix = 0; ix < cases.size(); ix++) {
        // The comma goes before each element but the first, which keeps the text a valid JSON
        // array.
        text += (ix ? "," : "") + cases[ix];
    }
    text += "]";
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_TRUE(doc.IsArray());

    std::vector<float> values;
    ASSERT_TRUE(copy_classify_values(doc, &values));
    ASSERT_EQ(values.size(), cases.size());
    for (size_t ix = 0; ix < cases.size(); ix++) {
        // The expected value takes the same two steps: 16777217 is exact as a double and then
        // rounds to the even neighbour 16777216 as a float.
        const double as_double = doc[static_cast<rapidjson::SizeType>(ix)].GetDouble();
        EXPECT_EQ(bits_of(values[ix]), bits_of(static_cast<float>(as_double))) << cases[ix];
    }
}

// The quoted "2" must not be converted to a number, and the valid 1 before it does not turn the
// result into a success.
TEST(ClassifyValues, StopsAtTheFirstElementThatIsNoNumber) {
    rapidjson::Document doc;
    doc.Parse("[1,\"2\",3]");
    std::vector<float> values;
    EXPECT_FALSE(copy_classify_values(doc, &values));
}

}  // namespace
