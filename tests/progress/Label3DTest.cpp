/*
 * Drives a label through its setters and checks what it draws, when it repaints and how it acts as
 * a link. Most drawing checks paint onto a recording canvas and compare the recorded calls, while
 * repaint checks show a real window and count paint events. The fixture hands the label a fake URL
 * opener, so clicks launch nothing. Tests about defaults and flags build their own labels, because
 * the fixture has already changed AutoSize, the bounds and the caption.
 */
#include "PaintCounter.h"
#include "RecordingCanvas.h"
#include "progress/Label3D.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

using namespace ridgemark::progress;
using ridgemark::progress::testing::PaintCounter;
using ridgemark::progress::testing::RecordingCanvas;
using Kind = RecordingCanvas::Kind;

namespace {

// Opens what it is given as it is told, and remembers every target.
class FakeUrlOpener final : public ridgemark::platform::UrlOpener {
public:
    // The target is noted before the hook runs and before the throw, so a failed attempt is
    // counted too.
    bool open(const QString& target) override
    {
        targets.push_back(target);
        if (onOpen)
            onOpen();
        if (fail)
            throw std::runtime_error("no handler");
        return true;
    }
    std::vector<QString> targets;
    std::function<void()> onOpen;
    bool fail = false;
};

// A label of 120 by 30 in a shown window, the state from which the tests below reckon their
// coordinates.
class Label3DTest : public ::testing::Test {
protected:
    Label3DTest() : label(new TmyLabel3D(&window, opener))
    {
        window.resize(300, 100);
        // Comes before the bounds and the caption, since an automatic size would replace the 120
        // by 30 box.
        label->SetAutoSize(false);
        label->SetBounds(10, 10, 120, 30);
        label->SetCaption("Caption");
        label->installEventFilter(&counter);
        window.show();
        QApplication::processEvents();
    }

    // Whether the action asked for the label to be painted again.
    bool repaints(const std::function<void()>& action)
    {
        // Paints still waiting from earlier work are delivered first, so that only those caused by
        // the action are counted. The second round is needed because a setter only queues its
        // repaint.
        QApplication::processEvents();
        counter.paints = 0;
        action();
        QApplication::processEvents();
        return counter.paints > 0;
    }

    // Each call paints onto a fresh canvas, so the result holds the calls of exactly one paint, in
    // drawing order.
    std::vector<RecordingCanvas::Call> paint(Kind kind)
    {
        RecordingCanvas canvas;
        label->PaintTo(canvas);
        return canvas.calls(kind);
    }

    // Declared before the window so that it is destroyed after it: the label belongs to the window
    // and was given this opener.
    FakeUrlOpener opener;
    QWidget window;
    TmyLabel3D* label;
    PaintCounter counter;
};

// One point serves as the local, window and screen position, since the tests only need the fact of
// entering.
QEnterEvent enterEventAt(QPointF point) { return QEnterEvent(point, point, point); }

}  // namespace

TEST(Label3DConstruction, SetsItsFieldsWithoutTheSettersSideEffects)
{
    QWidget owner;
    // Built without the fixture, whose label has already been through several setters.
    TmyLabel3D label(&owner);
    EXPECT_EQ(label.Escapement(), 0);
    EXPECT_EQ(label.TextStyle(), TTextStyle::tsRaised);
    EXPECT_EQ(label.Font().Name, "Arial");
    EXPECT_FALSE(label.ParentFont());
    EXPECT_EQ(label.ActiveColor(), clRed);
    EXPECT_EQ(label.LabelStyle(), TLabelStyle::lsDefault);
    EXPECT_EQ(label.BorderWidth(), 1);
    EXPECT_EQ(label.BorderPenStyle(), TPenStyle::psSolid);
    EXPECT_FALSE(label.Border());
    EXPECT_EQ(label.BorderColor(), clRed);
    EXPECT_EQ(label.BorderType(), TBorderType::btDefault);
    EXPECT_EQ(label.RecessColor(), clBtnShadow);
    EXPECT_EQ(label.RaiseColor(), clBtnHighlight);
    EXPECT_EQ(label.EllipsesStyle(), TEllipsesStyle::esNone);
    EXPECT_EQ(label.Shift(), 1);
    EXPECT_FALSE(label.Colored());
    EXPECT_TRUE(label.Address().isEmpty());
    // The base's defaults.
    EXPECT_TRUE(label.AutoSize());
    EXPECT_EQ(label.Alignment(), TAlignment::taLeftJustify);
    EXPECT_EQ(label.Layout(), TTextLayout::tlTop);
    EXPECT_TRUE(label.ShowAccelChar());
    EXPECT_FALSE(label.WordWrap());
    // Construction leaves the canvas pen at the canvas's defaults, not at the border colour.
    EXPECT_EQ(label.CanvasPen(), (TPen{clBlack, 1, TPenStyle::psSolid}));
}

TEST_F(Label3DTest, SettersRepaintExactlyWhenTheyShould)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        bool repaint;
    };
    // The cases run in this order on one label, and each starts from the state the one before
    // left. An "unchanged" case therefore has to stand before the case that changes the same
    // property. The first four border setters repaint even for an equal value, while the link's
    // style and address repaint nothing.
    const Case cases[] = {
        {"BorderColor unchanged", [&] { label->SetBorderColor(clRed); }, true},
        {"BorderPenStyle unchanged", [&] { label->SetBorderPenStyle(TPenStyle::psSolid); }, true},
        {"BorderWidth unchanged", [&] { label->SetBorderWidth(1); }, true},
        {"Border unchanged", [&] { label->SetBorder(false); }, true},
        {"BorderType unchanged", [&] { label->SetBorderType(TBorderType::btDefault); }, false},
        {"BorderType", [&] { label->SetBorderType(TBorderType::btRaised); }, true},
        {"Escapement unchanged", [&] { label->SetEscapement(0); }, false},
        {"Escapement", [&] { label->SetEscapement(45); }, true},
        {"TextStyle unchanged", [&] { label->SetTextStyle(TTextStyle::tsRaised); }, false},
        {"TextStyle", [&] { label->SetTextStyle(TTextStyle::tsShadow); }, true},
        {"LabelStyle", [&] { label->SetLabelStyle(TLabelStyle::lsWWWAddress); }, false},
        {"Address", [&] { label->SetAddress("www.example.com"); }, false},
        {"EllipsesStyle unchanged", [&] { label->SetEllipsesStyle(TEllipsesStyle::esNone); }, false},
        {"EllipsesStyle", [&] { label->SetEllipsesStyle(TEllipsesStyle::esPath); }, true},
        {"Shift unchanged", [&] { label->SetShift(1); }, false},
        {"Shift", [&] { label->SetShift(-2); }, true},
        {"Colored unchanged", [&] { label->SetColored(false); }, false},
        {"Colored", [&] { label->SetColored(true); }, true},
        {"SetColorRR unchanged", [&] { label->SetColorRR(clBtnShadow, clBtnHighlight); }, false},
        {"SetColorRR raise only", [&] { label->SetColorRR(clBtnShadow, clYellow); }, true},
        {"Caption", [&] { label->SetCaption("Other"); }, true},
        {"Enabled", [&] { label->SetEnabled(false); }, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repaints(c.set), c.repaint) << c.what;
}

TEST_F(Label3DTest, ManyChangesBetweenTwoPaintsArePaintedOnceAndTheNextChangeAgain)
{
    QApplication::processEvents();
    counter.paints = 0;
    // Thirty changes without a return to the event loop leave a single repaint waiting.
    for (int row = 1; row <= 30; ++row)
        label->SetCaption(QString::number(row) + "/95");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // Guards against a pending mark that outlives the paint and would swallow later changes.
    EXPECT_TRUE(repaints([&] { label->SetCaption("31/95"); }));
}

TEST_F(Label3DTest, BorderSettersCarryTheirValuesToTheCanvasPen)
{
    // Unlike construction, each of these setters passes its value on to the pen at once, before
    // any paint.
    label->SetBorderColor(clBlue);
    label->SetBorderWidth(3);
    label->SetBorderPenStyle(TPenStyle::psDash);
    EXPECT_EQ(label->BorderPenStyle(), TPenStyle::psDash);
    EXPECT_EQ(label->CanvasPen(), (TPen{clBlue, 3, TPenStyle::psDash}));
    // The pen is handed to every paint as it stands.
    RecordingCanvas canvas;
    label->PaintTo(canvas);
    EXPECT_EQ(canvas.pen(), (TPen{clBlue, 3, TPenStyle::psDash}));
}

TEST_F(Label3DTest, EscapementIsBroughtIntoZeroToThreeSixtyKeepingThreeSixty)
{
    // The results are those of adding or taking whole turns only until the angle lies within 0 to
    // 360. So 725 goes through 365 to 5, and 720 stops at 360, where a plain remainder would give
    // 0.
    const std::pair<int, int> cases[] = {{-30, 330}, {725, 5}, {360, 360}, {720, 360}, {-360, 0},
                                         {-390, 330}, {361, 1}, {90, 90}};
    for (const auto& [set, stored] : cases) {
        // Gives every case the same starting angle instead of the result of the one before.
        label->SetEscapement(0);
        label->SetEscapement(set);
        EXPECT_EQ(label->Escapement(), stored) << set;
    }
    label->SetEscapement(330);
    // The comparison for "unchanged" uses the angle as given: -30 differs from the stored 330 and
    // repaints, although it ends up as 330 again. Giving 330 itself does not.
    EXPECT_TRUE(repaints([&] { label->SetEscapement(-30); }));
    EXPECT_EQ(label->Escapement(), 330);
    EXPECT_FALSE(repaints([&] { label->SetEscapement(330); }));
}

TEST_F(Label3DTest, EllipsesSwitchAutoSizeOffAndNoneDoesNotSwitchItBackOn)
{
    for (TEllipsesStyle style : {TEllipsesStyle::esEnd, TEllipsesStyle::esPath}) {
        label->SetEllipsesStyle(TEllipsesStyle::esNone);
        label->SetAutoSize(true);
        label->SetEllipsesStyle(style);
        EXPECT_FALSE(label->AutoSize());
        // Going back to no ellipsis does not bring back the AutoSize that was on before; a caller
        // who wants it must set it again.
        label->SetEllipsesStyle(TEllipsesStyle::esNone);
        EXPECT_FALSE(label->AutoSize());
    }
}

TEST_F(Label3DTest, DrawsTheCopiesOfEachStyleInTheirColoursAndPlaces)
{
    // Four different colours show which property each copy took its colour from.
    const TColor recess = RGBColor(1, 1, 1), raise = RGBColor(2, 2, 2), border = RGBColor(3, 3, 3),
                 text = RGBColor(4, 4, 4);
    label->SetColorRR(recess, raise);
    label->SetBorderColor(border);
    label->SetFont(TFont{"Arial", -11, {}, text});
    // A shift other than the default of 1 proves that the offsets follow the property.
    label->SetShift(2);
    struct Copy {
        QPoint offset;
        TColor color;
    };
    struct Case {
        TTextStyle style;
        std::vector<Copy> expected;
    };
    // The copies are listed in drawing order, with the text last so that it lies on top. With a
    // shift of 2 a copy goes to (2, 2), and the two styles with a second copy put that one at (-2,
    // -2). Light raised and heavy recessed differ only in which of the two takes the raise colour
    // and which the recess colour.
    const Case cases[] = {
        {TTextStyle::tsNone, {{{0, 0}, text}}},
        {TTextStyle::tsRaised, {{{2, 2}, border}, {{0, 0}, text}}},
        {TTextStyle::tsLightRaised, {{{2, 2}, recess}, {{-2, -2}, raise}, {{0, 0}, text}}},
        {TTextStyle::tsRecessed, {{{2, 2}, raise}, {{0, 0}, text}}},
        {TTextStyle::tsHeavyRecessed, {{{2, 2}, raise}, {{-2, -2}, recess}, {{0, 0}, text}}},
        {TTextStyle::tsShadow, {{{2, 2}, recess}, {{0, 0}, text}}},
    };
    for (const Case& c : cases) {
        label->SetTextStyle(c.style);
        const auto drawn = paint(Kind::DrawText);
        // Stops here on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(drawn.size(), c.expected.size()) << int(c.style);
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].rect, label->rect().translated(c.expected[i].offset)) << int(c.style) << " copy " << i;
            EXPECT_EQ(drawn[i].color, c.expected[i].color) << int(c.style) << " copy " << i;
            EXPECT_EQ(drawn[i].text, "Caption");
        }
    }
    // Shift 0 puts every copy on the text, which comes last and covers it.
    label->SetShift(0);
    const auto stacked = paint(Kind::DrawText);
    EXPECT_EQ(stacked.front().rect, stacked.back().rect);
}

TEST_F(Label3DTest, ShadesMarkupColoursLighterOrDarkerInTheCopies)
{
    // With Colored on, the tags are read and the text goes out in runs, recorded as TextOut
    // instead of DrawText.
    label->SetColored(true);
    label->SetCaption("<c:Black>x");
    struct Case {
        TTextStyle style;
        std::vector<TColor> runColors;  // first copy, second copy, text
    };
    // Nine tenths of 255 is 229.5, which rounds to 230.
    const TColor lightened = RGBColor(230, 230, 230);
    // The copy that would take the raise colour shows the tag's colour lightened. The others show
    // plain black, which darkening would leave black as well.
    const Case cases[] = {
        {TTextStyle::tsRaised, {clBlack, clBlack}},
        {TTextStyle::tsLightRaised, {clBlack, lightened, clBlack}},
        {TTextStyle::tsHeavyRecessed, {lightened, clBlack, clBlack}},
        {TTextStyle::tsRecessed, {lightened, clBlack}},
    };
    for (const Case& c : cases) {
        label->SetTextStyle(c.style);
        std::vector<TColor> colors;
        // The caption is a single tagged stretch, so there is one run for each copy and one for
        // the text.
        for (const auto& run : paint(Kind::TextOut))
            colors.push_back(run.color);
        EXPECT_EQ(colors, c.runColors) << int(c.style);
    }
    // Without tags the copies keep their own colours: the base colour is never shaded.
    label->SetCaption("x");
    label->SetTextStyle(TTextStyle::tsRaised);
    // The first call is the raised copy, in the default border colour.
    EXPECT_EQ(paint(Kind::TextOut).front().color, clRed);
}

TEST_F(Label3DTest, DisabledTextIsGrayOverCopiesInTheirNormalColours)
{
    label->SetTextStyle(TTextStyle::tsRaised);
    label->SetEnabled(false);
    const auto drawn = paint(Kind::DrawText);
    ASSERT_EQ(drawn.size(), 2u);
    // The copy keeps the default border colour; only the text on top changes.
    EXPECT_EQ(drawn[0].color, clRed);
    EXPECT_EQ(drawn[1].color, clGrayText);
}

TEST(Label3DFlags, AreBuiltFromItsProperties)
{
    using F = DrawTextFlag;
    struct Case {
        const char* what;
        std::function<void(TmyLabel3D&)> set;
        DrawTextFlags expected;
    };
    // Left alignment and top layout add no flag, so the default is ExpandTabs alone. Centre and
    // bottom layout bring SingleLine with them.
    const Case cases[] = {
        {"defaults", [](TmyLabel3D&) {}, F::ExpandTabs},
        {"word wrap", [](TmyLabel3D& l) { l.SetWordWrap(true); }, F::ExpandTabs | F::WordBreak},
        {"right", [](TmyLabel3D& l) { l.SetAlignment(TAlignment::taRightJustify); }, F::ExpandTabs | F::Right},
        {"centre", [](TmyLabel3D& l) { l.SetAlignment(TAlignment::taCenter); }, F::ExpandTabs | F::Center},
        {"no prefix", [](TmyLabel3D& l) { l.SetShowAccelChar(false); }, F::ExpandTabs | F::NoPrefix},
        {"end ellipsis", [](TmyLabel3D& l) { l.SetEllipsesStyle(TEllipsesStyle::esEnd); },
         F::ExpandTabs | F::EndEllipsis},
        {"path ellipsis", [](TmyLabel3D& l) { l.SetEllipsesStyle(TEllipsesStyle::esPath); },
         F::ExpandTabs | F::PathEllipsis},
        {"centre layout", [](TmyLabel3D& l) { l.SetLayout(TTextLayout::tlCenter); },
         F::ExpandTabs | F::SingleLine | F::VCenter},
        {"bottom layout with word wrap",
         [](TmyLabel3D& l) {
             // Wrapping does not hold back the layout's SingleLine: both flags are passed on
             // together.
             l.SetLayout(TTextLayout::tlBottom);
             l.SetWordWrap(true);
         },
         F::ExpandTabs | F::WordBreak | F::SingleLine | F::Bottom},
    };
    for (const Case& c : cases) {
        // A new label for each case keeps one case's properties out of the next one's flags.
        QWidget owner;
        TmyLabel3D label(&owner);
        label.SetCaption("a\r\nb");
        c.set(label);
        RecordingCanvas canvas;
        label.PaintTo(canvas);
        const auto drawn = canvas.calls(Kind::DrawText);
        // The two calls are the raised copy and the text, not the caption's two lines, and both
        // must carry the same flags.
        ASSERT_EQ(drawn.size(), 2u) << c.what;
        for (const auto& call : drawn)
            EXPECT_EQ(call.flags, c.expected) << c.what;
    }
}

TEST_F(Label3DTest, RotatedTextGoesThroughTheTurnedFontWithoutFlagsAndSizesTheLabel)
{
    label->SetCaption(QString(20, 'x'));  // 120 by 10 on the recording canvas
    // Without copies there is exactly one call to look at.
    label->SetTextStyle(TTextStyle::tsNone);
    // A full turn looks level but is stored as 360, not 0, so it still takes the path for rotated
    // text.
    label->SetEscapement(360);
    auto drawn = paint(Kind::TextOutRotated);
    EXPECT_TRUE(paint(Kind::DrawText).empty());
    ASSERT_EQ(drawn.size(), 1u);
    // The canvas is given tenths of a degree: 360 * 10.
    EXPECT_EQ(drawn[0].escapement, 3600);
    EXPECT_EQ(drawn[0].point, QPoint(0, 0));

    // 40 degrees: starts sin 40 * 120 = 77 down, covers 91 + 6 by 77 + 7.
    label->SetEscapement(40);
    label->SetAlignment(TAlignment::taCenter);
    drawn = paint(Kind::TextOutRotated);
    ASSERT_EQ(drawn.size(), 1u);
    // Alignment works with the width of the turned box: (120 - 97) / 2 is 11. The text climbs as
    // it runs, so its start lies 77 down.
    EXPECT_EQ(drawn[0].point, QPoint((120 - 97) / 2, 77));

    label->SetAlignment(TAlignment::taRightJustify);
    EXPECT_EQ(paint(Kind::TextOutRotated)[0].point, QPoint(120 - 97, 77));

    // The label now takes the size of the turned box, 91 + 6 = 97 by 77 + 7 = 84. Right alignment
    // then has no room left to use, and the text starts at x = 97 - 97 = 0.
    label->SetAutoSize(true);
    label->SetTextStyle(TTextStyle::tsRaised);
    drawn = paint(Kind::TextOutRotated);
    EXPECT_EQ(label->size(), QSize(97, 84));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].point, QPoint(1, 78));  // the copy, moved by Shift before the offsets
    EXPECT_EQ(drawn[1].point, QPoint(0, 77));
}

TEST_F(Label3DTest, FillsItsRectangleOnlyWhenOpaque)
{
    label->SetColor(clYellow);
    label->SetTransparent(false);
    auto fills = paint(Kind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, label->rect());
    EXPECT_EQ(fills[0].color, clYellow);
    // The colour stays set but is no longer painted.
    label->SetTransparent(true);
    EXPECT_TRUE(paint(Kind::FillRect).empty());
}

TEST_F(Label3DTest, DrawsNestedBorderFramesOnePixelApart)
{
    label->SetBorder(true);
    label->SetBorderWidth(2);
    label->SetBorderColor(clBlue);
    EXPECT_EQ(label->CanvasPen().Width, 2);
    auto boxes = paint(Kind::Rectangle);
    // A border width of 2 gives two frames, one inside the other, besides the pen's own width of
    // 2.
    ASSERT_EQ(boxes.size(), 2u);
    // Each frame lies one pixel further in on every side: 120 - 2 by 30 - 2 is 118 by 28, and 120
    // - 4 by 30 - 4 is 116 by 26.
    EXPECT_EQ(boxes[0].rect, QRect(1, 1, 118, 28));
    EXPECT_EQ(boxes[1].rect, QRect(2, 2, 116, 26));
    EXPECT_EQ(boxes[1].color, clBlue);

    label->SetBorderWidth(1);
    // This type draws each frame as four lines instead of a rectangle, so that its sides can
    // differ in colour.
    label->SetBorderType(TBorderType::btRecessed);
    auto lines = paint(Kind::Line);
    ASSERT_EQ(lines.size(), 4u);
    // Box 1..118 by 1..28: gray along the top and down the left, white up the right and
    // along the bottom, each line from its corner.
    EXPECT_EQ(lines[0].point, QPoint(1, 1));
    EXPECT_EQ(lines[0].to, QPoint(118, 1));
    EXPECT_EQ(lines[1].to, QPoint(1, 28));
    EXPECT_EQ(lines[2].point, QPoint(118, 28));
    EXPECT_EQ(lines[2].to, QPoint(118, 1));
    EXPECT_EQ(lines[3].to, QPoint(1, 28));
    EXPECT_EQ(lines[0].color, clGray);
    EXPECT_EQ(lines[1].color, clGray);
    EXPECT_EQ(lines[2].color, clWhite);
    EXPECT_EQ(lines[3].color, clWhite);

    // The same four lines with gray and white exchanged.
    label->SetBorderType(TBorderType::btRaised);
    lines = paint(Kind::Line);
    EXPECT_EQ(lines[0].color, clWhite);
    EXPECT_EQ(lines[3].color, clGray);

    label->SetBorder(false);
    EXPECT_TRUE(paint(Kind::Line).empty());
    // The border is switched on again so that the empty result below can come only from the width
    // of 0.
    label->SetBorder(true);
    label->SetBorderWidth(0);
    EXPECT_TRUE(paint(Kind::Line).empty());
}

TEST_F(Label3DTest, LinkHoverUnderlinesInTheActiveColourAndRestoresTheSavedColour)
{
    label->SetLabelStyle(TLabelStyle::lsWWWAddress);
    // Blue is the colour that entering has to save, and it differs from the red of ActiveColor.
    label->SetFont(TFont{"Arial", -11, {}, clBlue});
    std::vector<QString> events;
    // A wrong sender leaves a different word in the list, so the comparison at the end checks
    // order and sender together.
    label->OnMouseEnter = [&](QObject* sender) { events.push_back(sender == label ? "enter" : "enter?"); };
    label->OnMouseExit = [&](QObject* sender) { events.push_back(sender == label ? "exit" : "exit?"); };

    QEnterEvent enter = enterEventAt({5, 5});
    QApplication::sendEvent(label, &enter);
    // Red is the default ActiveColor.
    EXPECT_EQ(label->Font().Color, clRed);
    EXPECT_TRUE(label->Font().Style.testFlag(TFontStyle::fsUnderline));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(label->Font().Color, clBlue);
    EXPECT_FALSE(label->Font().Style.testFlag(TFontStyle::fsUnderline));
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(events, (std::vector<QString>{"enter", "exit"}));
}

TEST_F(Label3DTest, PlainLabelHoverOnlyCallsTheHandlers)
{
    label->SetFont(TFont{"Arial", -11, {}, clBlue});
    int entered = 0, exited = 0;
    label->OnMouseEnter = [&](QObject*) { ++entered; };
    label->OnMouseExit = [&](QObject*) { ++exited; };
    // The whole font is kept, so a change of style would show as well as one of colour.
    const TFont before = label->Font();
    label->MouseEntered();
    EXPECT_EQ(label->Font(), before);
    label->MouseLeft();
    EXPECT_EQ(label->Font(), before);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 1);
}

TEST_F(Label3DTest, LeavingALinkNeverEnteredRestoresTheUnsavedColourBlack)
{
    label->SetFont(TFont{"Arial", -11, {}, clBlue});
    label->MouseEntered();  // a plain label saves nothing
    label->SetLabelStyle(TLabelStyle::lsEMailAddress);
    // The label became a link between entering and leaving, so no colour was saved on the way in.
    // Leaving still restores the saved colour, which is black until something is saved, and the
    // blue is lost.
    label->MouseLeft();
    EXPECT_EQ(label->Font().Color, clBlack);
}

TEST_F(Label3DTest, ClickOpensTheLinkThenCallsOnClick)
{
    struct Case {
        TLabelStyle style;
        const char* address;
        std::vector<QString> opened;
    };
    // A web address is passed on as typed, while a mail address gains the mailto: prefix. An empty
    // address opens nothing, and neither does a label of the default style, even with an address.
    const Case cases[] = {
        {TLabelStyle::lsWWWAddress, "www.example.com", {"www.example.com"}},
        {TLabelStyle::lsEMailAddress, "someone@example.com", {"mailto:someone@example.com"}},
        {TLabelStyle::lsWWWAddress, "", {}},
        {TLabelStyle::lsDefault, "www.example.com", {}},
    };
    for (const Case& c : cases) {
        opener.targets.clear();
        std::vector<QString> order;
        // Both callbacks write to one list, which makes their order comparable.
        opener.onOpen = [&] { order.push_back("open"); };
        label->OnClick = [&](QObject* sender) { order.push_back(sender == label ? "click" : "click?"); };
        label->SetLabelStyle(c.style);
        label->SetAddress(c.address);
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(opener.targets, c.opened) << c.address;
        // Holds "open" once or not at all, depending on the case, followed by the click that must
        // come every time.
        std::vector<QString> expectedOrder(c.opened.size(), "open");
        expectedOrder.push_back("click");
        EXPECT_EQ(order, expectedOrder) << c.address;
        if (!c.opened.empty()) {
            EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        }
        // Both callbacks refer to this pass's local list, so they are removed before it goes out
        // of scope.
        opener.onOpen = nullptr;
        label->OnClick = nullptr;
    }
}

TEST_F(Label3DTest, ALinkThatCannotBeOpenedIsSaidOnTheErrorStreamAndStillCallsOnClick)
{
    // The fake now throws "no handler", the text that has to end up in the message below.
    opener.fail = true;
    bool clicked = false;
    label->OnClick = [&](QObject*) { clicked = true; };
    label->SetLabelStyle(TLabelStyle::lsWWWAddress);
    label->SetAddress("www.example.com");
    ::testing::internal::CaptureStderr();
    // The click runs inside Qt's event delivery, through which an exception must not pass, so the
    // label has to catch it.
    EXPECT_NO_THROW(QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Ridgemark: the link www.example.com could not be opened: no handler\n");
    // One attempt only; a failure is not tried again.
    EXPECT_EQ(opener.targets.size(), 1u);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << "the busy cursor stays after a failure";
}
