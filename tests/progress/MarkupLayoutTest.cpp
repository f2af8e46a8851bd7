/*
 * Draws captions holding markup tags on a RecordingCanvas and compares the recorded TextOut calls
 * with the expected text, style, colour and position. The fixture's draw() sets the base colour
 * and calls DrawMarkup on the shared canvas; runs() and styledRuns() then read back what was
 * recorded. Calls pile up on that canvas, so a test that draws several captions replaces it before
 * each one. Expected coordinates follow from the canvas's fixed character sizes, so no installed
 * font affects them.
 */
#include "RecordingCanvas.h"
#include "progress/MarkupLayout.h"

#include <gtest/gtest.h>

using namespace ridgemark::progress;
using ridgemark::progress::testing::RecordingCanvas;

namespace {

constexpr TFontStyles kNone{};
constexpr TFontStyles kBold{TFontStyle::fsBold};
constexpr TFontStyles kItalic{TFontStyle::fsItalic};
constexpr TFontStyles kUnderline{TFontStyle::fsUnderline};

struct StyledRun {
    QString text;
    TFontStyles style;
    bool operator==(const StyledRun&) const = default;
};

// Lets a failed comparison print the run as its text and the style's integer value instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const StyledRun& run)
{
    return out << '"' << run.text.toStdString() << "\"/" << run.style.toInt();
}

class MarkupLayoutTest : public ::testing::Test {
protected:
    // Lays out a caption left-aligned into a rectangle at (10, 20), 200 wide.
    void draw(const QString& caption, TAlignment alignment = TAlignment::taLeftJustify,
              Shading shading = Shading::None, TColor base = clBlack)
    {
        canvas.SetFontColor(base);
        // DrawMarkup takes the base colour before the shading, the reverse of draw(). QRect takes
        // a width, so the right edge the tests count from is 10 + 200 = 210.
        DrawMarkup(canvas, QRect(10, 20, 200, 50), caption, alignment, base, shading);
    }
    std::vector<RecordingCanvas::Call> runs() const { return canvas.calls(RecordingCanvas::Kind::TextOut); }
    std::vector<StyledRun> styledRuns() const
    {
        std::vector<StyledRun> result;
        for (const auto& call : runs())
            result.push_back({call.text, call.style});
        return result;
    }

    RecordingCanvas canvas;
};

}  // namespace

TEST_F(MarkupLayoutTest, RecognisesTheTagWordsInAnyCaseAndTreatsEveryOtherLessThanAsText)
{
    struct Case {
        const char* caption;
        std::vector<StyledRun> expected;
    };
    // A "<" that starts no complete tag stays inside the run around it, so "x<bx>y" is one run and
    // not three. In "<<b>b" only the second "<" opens a tag, which leaves the first as a run of
    // its own.
    const Case cases[] = {
        {"a<b>b</b>c", {{"a", kNone}, {"b", kBold}, {"c", kNone}}},
        {"<B>b</B>", {{"b", kBold}}},
        {"<I>i</i><u>u</U>", {{"i", kItalic}, {"u", kUnderline}}},
        {"<b><i>bi</b>i", {{"bi", kBold | kItalic}, {"i", kItalic}}},
        {"a < b", {{"a < b", kNone}}},
        {"x<bx>y", {{"x<bx>y", kNone}}},
        {"x<b y", {{"x<b y", kNone}}},
        {"<p>p</p>", {{"<p>p</p>", kNone}}},
        {"end<", {{"end<", kNone}}},
        {"end<b", {{"end<b", kNone}}},
        {"<<b>b", {{"<", kNone}, {"b", kBold}}},
        // no nesting count: one "/b" ends two "b"
        {"<b>one<b>two</b>three", {{"one", kBold}, {"two", kBold}, {"three", kNone}}},
        // ampersands and tabs are drawn as they stand
        {"a&b\tc", {{"a&b\tc", kNone}}},
    };
    for (const Case& c : cases) {
        RecordingCanvas fresh;
        canvas = fresh;
        draw(QString::fromLatin1(c.caption));
        EXPECT_EQ(styledRuns(), c.expected) << c.caption;
    }
}

TEST_F(MarkupLayoutTest, StartsEachLineInTheLabelsOwnStyleSoBoldDoesNotCarryOver)
{
    // The line break ends the bold, so "still" is plain although its "</b>" comes later. That tag
    // still cuts the run, which is why "still" and "plain" are two runs of the same style.
    draw("<b>bold\r\nstill</b>plain\n<i>x");
    EXPECT_EQ(styledRuns(), (std::vector<StyledRun>{{"bold", kBold}, {"still", kNone}, {"plain", kNone}, {"x", kItalic}}));
    // The last line ends inside an open "<i>", so this holds only if drawing puts the starting
    // style back.
    EXPECT_EQ(canvas.FontStyle(), kNone);

    RecordingCanvas boldLabel;
    // Here the label's own style is bold: "</b>" removes it for "thin" only, and the next line
    // begins bold again.
    boldLabel.SetFontStyle(kBold);
    DrawMarkup(boldLabel, QRect(0, 0, 100, 50), "</b>thin\nbold", TAlignment::taLeftJustify, clBlack, Shading::None);
    const auto boldRuns = boldLabel.calls(RecordingCanvas::Kind::TextOut);
    ASSERT_EQ(boldRuns.size(), 2u);
    EXPECT_EQ(boldRuns[0].style, kNone);
    EXPECT_EQ(boldRuns[1].style, kBold);
    EXPECT_EQ(boldLabel.FontStyle(), kBold);
}

TEST_F(MarkupLayoutTest, ColourTokensNameTableColoursOrHexadecimalValuesAndOthersChangeNothing)
{
    // No valid token below expects green, so a green "x" can only mean that the token was ignored.
    const TColor base = clGreen;
    struct Case {
        const char* token;
        TColor expected;
    };
    // Hexadecimal values hold blue in the high byte and red in the low one, so $0000FF is red and
    // $ff0000 is blue. Names match in any case but must be exact: a "cl" prefix or a trailing
    // space makes them unknown, and a decimal number is not accepted.
    const Case cases[] = {
        {"Red", clRed},
        {"RED", clRed},
        {"$0000FF", clRed},
        {"$ff0000", clBlue},
        {"BtnFace", clBtnFace},
        {"clRed", base},
        {"255", base},
        {"", base},
        {"$", base},
        {"$12G", base},
        {"$123456789", base},
        {"Brown", base},
        {"Red ", base},
    };
    for (const Case& c : cases) {
        canvas = RecordingCanvas();
        draw(QStringLiteral("<c:%1>x</c>y").arg(QString::fromLatin1(c.token)), TAlignment::taLeftJustify,
             Shading::None, base);
        const auto drawn = runs();
        ASSERT_EQ(drawn.size(), 2u) << c.token;
        EXPECT_EQ(drawn[0].color, c.expected) << c.token;
        EXPECT_EQ(drawn[1].color, base) << c.token;
    }
}

TEST_F(MarkupLayoutTest, ColourTagWithoutClosingBracketTakesTheRestOfTheLineAsItsToken)
{
    // On the second line the token is "Red b", so its last "b" is swallowed and not drawn. Each
    // line therefore gives one run.
    draw("a<c:Red\nb<c:Red b");
    const auto drawn = runs();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "a");
    EXPECT_EQ(drawn[1].text, "b");
    EXPECT_EQ(drawn[1].color, clBlack);  // the colour of the first line did not carry over
}

TEST_F(MarkupLayoutTest, ShadesTagColoursButNeverTheBaseColour)
{
    struct Case {
        const char* token;
        Shading shading;
        TColor expected;
    };
    // Darkening takes white from 255 to 26 and lightening takes black from 0 to 230, in both cases
    // about nine tenths of the way to the other end. With Shading::None the tag's colour value
    // must arrive unchanged.
    const Case cases[] = {
        {"White", Shading::Darken, RGBColor(26, 26, 26)},
        {"White", Shading::Lighten, clWhite},
        {"Black", Shading::Lighten, RGBColor(230, 230, 230)},
        {"BtnFace", Shading::Darken, RGBColor(2, 0, 0)},
        {"BtnFace", Shading::Lighten, RGBColor(232, 230, 230)},
        {"BtnFace", Shading::None, clBtnFace},
    };
    for (const Case& c : cases) {
        canvas = RecordingCanvas();
        draw(QStringLiteral("p<c:%1>x</c>q").arg(QString::fromLatin1(c.token)), TAlignment::taLeftJustify,
             c.shading, clBtnShadow);
        const auto drawn = runs();
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0].color, clBtnShadow) << c.token;
        EXPECT_EQ(drawn[1].color, c.expected) << c.token << " " << int(c.shading);
        EXPECT_EQ(drawn[2].color, clBtnShadow) << c.token;
    }
}

TEST_F(MarkupLayoutTest, PlacesLinesWithTwoPixelMarginsByTheirMeasuredWidth)
{
    // "abc" is 18 pixels wide, so a line measures 22; the rectangle spans x 10..210.
    struct Case {
        TAlignment alignment;
        int firstX;
    };
    // The line's left edge is found first and the text starts two pixels inside it. Right-aligned,
    // 210 - 22 = 188 puts the text at 190; centred, 10 + 89 = 99 puts it at 101.
    const Case cases[] = {
        {TAlignment::taLeftJustify, 12},
        {TAlignment::taRightJustify, 210 - 22 + 2},
        {TAlignment::taCenter, 10 + (200 - 22) / 2 + 2},
    };
    for (const Case& c : cases) {
        canvas = RecordingCanvas();
        draw("abc", c.alignment);
        ASSERT_EQ(runs().size(), 1u);
        EXPECT_EQ(runs()[0].point, QPoint(c.firstX, 20)) << int(c.alignment);
    }
    // Centring truncates toward zero: a 40-pixel line in a 31-pixel box moves left by 4, not 5.
    canvas = RecordingCanvas();
    // Six characters of 6 pixels and two margins make the 40. Integer division turns (31 - 40) / 2
    // into -4, so the text starts at x = 8, left of the box.
    DrawMarkup(canvas, QRect(10, 0, 31, 10), "abcdef", TAlignment::taCenter, clBlack, Shading::None);
    EXPECT_EQ(runs()[0].point.x(), 10 - 4 + 2);
}

TEST_F(MarkupLayoutTest, MeasuresBoldRunsInBold)
{
    // The sum is 32; measuring the whole line in the plain font would give 28. The two runs
    // counted after draw() also show that measuring records no TextOut on the same canvas.
    EXPECT_EQ(MeasureMarkupLine(canvas, "<b>ab</b>cd", clBlack), 2 * 8 + 2 * 6 + 4);
    draw("<b>ab</b>cd", TAlignment::taRightJustify);
    const auto drawn = runs();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].point.x(), 210 - 32 + 2);
    // The second run starts after the bold width of the first, 2 * 8 = 16, so at 196.
    EXPECT_EQ(drawn[1].point.x(), 210 - 32 + 2 + 16);
    EXPECT_EQ(drawn[1].point.x() + 12, 210 - 2);  // the line ends two pixels inside the right edge
}

TEST_F(MarkupLayoutTest, PutsLineIAtITimesTheHeightOfWAtTheStartWhateverTheTags)
{
    draw("a\rb\nc\r\nd<b>e</b>\n\nf");
    std::vector<int> tops;
    for (const auto& call : runs())
        tops.push_back(call.point.y());
    // The empty line between "e" and "f" records no call but still takes up its 10 pixels, so "f"
    // is at 70 and not 60. The bold "e" does not stretch its line to 13.
    EXPECT_EQ(tops, (std::vector<int>{20, 30, 40, 50, 50, 70}));

    RecordingCanvas boldStart;
    boldStart.SetFontStyle(kBold);
    DrawMarkup(boldStart, QRect(0, 0, 100, 100), "</b>a\nb", TAlignment::taLeftJustify, clBlack, Shading::None);
    // The height is taken before "</b>" has any effect, so the plain second line still sits 13
    // pixels down.
    EXPECT_EQ(boldStart.calls(RecordingCanvas::Kind::TextOut)[1].point.y(), RecordingCanvas::kBoldLineHeight);
}

TEST(MarkupLines, SplitAtCarriageReturnsLineFeedsAndTheirPairs)
{
    // An empty caption gives no lines at all, not one empty line.
    EXPECT_EQ(SplitMarkupLines(""), QStringList());
    EXPECT_EQ(SplitMarkupLines("a"), QStringList({"a"}));
    EXPECT_EQ(SplitMarkupLines("a\r\nb\rc\nd"), QStringList({"a", "b", "c", "d"}));
    // The "\n" is one break and the "\r\n" after it is a second, which leaves one empty line
    // between them. A break at the very end, as in the next check, adds no line.
    EXPECT_EQ(SplitMarkupLines("a\n\r\nb"), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitMarkupLines("a\r\n"), QStringList({"a"}));
}
