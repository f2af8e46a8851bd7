/*
 * Runs the text helpers over tables of inputs and expected results. The two integer conversions
 * are checked up to their limits, and what they refuse goes through one shared loop, because both
 * promise the same error type and wording. Trimming and upper-casing are also checked to leave
 * 8-bit letters alone.
 */
#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ridgemark::platform;

TEST(StrToInt, TakesWholeNumbersInRange)
{
    // The lowest value is written as a subtraction because 2147483648 is no 32-bit int, and the
    // minus sign would be applied to it afterwards.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0", 0}, {"42", 42}, {"-5", -5}, {"+7", 7}, {"007", 7},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StrToInt(text), expected) << text;
}

TEST(StrTo32BitPattern, TakesUnsignedNumbersAndNegativeOnesAsTheirPattern)
{
    // A negative number stands for itself plus 4294967296: -5 gives 4294967291, or 0xFFFFFFFB, the
    // same pattern as that number written without a sign.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"0", 0u}, {"42", 42u}, {"+7", 7u}, {"2147483647", 0x7FFFFFFFu}, {"2147483648", 0x80000000u},
        {"4294967291", 0xFFFFFFFBu}, {"4294967295", 0xFFFFFFFFu}, {"-5", 0xFFFFFFFBu}, {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u}, {"-0", 0u},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StrTo32BitPattern(text), expected) << text;
}

// Each conversion refuses what it cannot hold with the same error, naming the text.
TEST(Conversions, RefuseWhatTheyCannotHoldNamingTheText)
{
    struct Case {
        const char* conversion;
        // The lambdas drop the converted value, so conversions with different result types fit one
        // table.
        std::function<void(const char*)> convert;
        std::vector<const char*> refused;
    };
    const Case cases[] = {
        {"StrToInt", [](const char* text) { StrToInt(text); },
         {"", " 1", "1 ", "1.5", "abc", "12a", "2147483648", "-2147483649", "+-1", "-", "+"}},
        {"StrTo32BitPattern", [](const char* text) { StrTo32BitPattern(text); },
         {"", " 1", "1 ", "abc", "4294967296", "-2147483649", "99999999999", "+-1", "-", "0x10"}},
    };
    for (const Case& c : cases) {
        for (const char* text : c.refused) {
            try {
                c.convert(text);
                ADD_FAILURE() << c.conversion << " accepted '" << text << "'";
            } catch (const ConvertError& error) {
                EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value")
                    << c.conversion;
            }
        }
    }
}

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEndsOnly)
{
    EXPECT_EQ(Trim("  \t a b \r\n\x01"), "a b");
    EXPECT_EQ(Trim(" \t\r\n"), "");
    // Where char is signed, E9 is a negative value, and a plain comparison with the space
    // character would trim it.
    EXPECT_EQ(Trim("\xE9t\xE9 "), "\xE9t\xE9");  // 8-bit letters are not blanks
}

TEST(UpperCaseAscii, ChangesOnlyAsciiLetters)
{
    EXPECT_EQ(UpperCaseAscii("Procura"), "PROCURA");
    EXPECT_EQ(UpperCaseAscii("insere-\xE9"), "INSERE-\xE9");
}
