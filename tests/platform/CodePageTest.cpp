/*
 * Checks the code page conversion in both directions, UTF-8 to 8-bit text and back, with accented
 * letters, characters that have no counterpart and a code page other than the default.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <stdexcept>

using ridgemark::platform::CodePage;

TEST(CodePage, Windows1252IsTheDefaultAndRoundTripsAccentedLetters)
{
    const CodePage codePage;
    EXPECT_EQ(codePage.name(), "windows-1252");
    EXPECT_EQ(codePage.toAnsi("José Conceição"), "Jos\xE9 Concei\xE7\xE3o");
    EXPECT_EQ(codePage.toAnsi("não €"), "n\xE3o \x80");
    EXPECT_EQ(codePage.fromAnsi("Digital n\xE3o encontrada."), "Digital não encontrada.");
}

TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks)
{
    const CodePage codePage;
    EXPECT_EQ(codePage.toAnsi("a中b"), "a?b");
    EXPECT_EQ(codePage.toAnsi("Ő"), "?");
    // Broken UTF-8: the stray lead byte alone is lost, the letter after it survives.
    EXPECT_EQ(codePage.toAnsi("x\xC3y"), "x?y");
    // Bytes that windows-1252 leaves undefined.
    EXPECT_EQ(codePage.fromAnsi("a\x81z"), "a?z");
}

TEST(CodePage, OtherCodePagesAreASetting)
{
    const CodePage latin2("ISO-8859-2");
    // Under windows-1252 the same letter became a question mark, so this shows that the name given
    // really selects the table.
    EXPECT_EQ(latin2.toAnsi("Ő"), "\xD5");
    EXPECT_THROW(CodePage("no-such-code-page"), std::invalid_argument);
}
