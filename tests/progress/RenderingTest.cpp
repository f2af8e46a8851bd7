// Renders the progress window and a sheet of label styles into PNG files under the build
// folder for people to look at. Fonts and metrics differ between machines, so the pictures
// are not compared with anything.

#include "progress/Label3D.h"
#include "progress/Progress.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

using namespace ridgemark::progress;

namespace {

QString pngPath(const QString& name)
{
    // Creates missing parent folders too, and succeeds when the folder already exists.
    QDir().mkpath(RIDGEMARK_PNG_DIR);
    return QStringLiteral(RIDGEMARK_PNG_DIR "/") + name;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return; a failed save
// therefore ends this helper, not the test that called it.
void savePicture(QWidget& widget, const QString& name)
{
    // Lets waiting layout and paint events run first, so the picture shows the widget's latest
    // state.
    QApplication::processEvents();
    const QPixmap picture = widget.grab();
    const QString path = pngPath(name);
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    // Reading the file back shows that it holds a decodable picture. The sizes agree at a device
    // pixel ratio of 1, since grab() returns device pixels.
    EXPECT_EQ(QPixmap(path).size(), widget.size());
}

// The window as a batch enrolment shows it part-way through its scan.
void runScanTo(TfProgress& window, int total, int reached)
{
    window.myLabel3D1->SetCaption("Verificando Digital nos cadastros");
    window.pb1->SetMax(total);
    // Starting from 0 makes the position equal the number of steps taken, which the caption then
    // shows.
    window.pb1->SetPosition(0);
    window.cyLabel1->SetCaption(QStringLiteral("0/%1").arg(total));
    window.show();
    QApplication::processEvents();
    for (int row = 0; row < reached; ++row) {
        window.pb1->StepIt();
        // Read back from the gauge and not taken from row, so the caption and the bar cannot
        // disagree.
        const int position = static_cast<int>(window.pb1->Position());
        window.cyLabel1->SetCaption(QStringLiteral("%1/%2").arg(position).arg(total));
        // Repaints on every 30th step only. With 1234 steps the last one here is at 1230, and the
        // remaining four are painted when savePicture processes events.
        if (position % 30 == 0)
            QApplication::processEvents();
    }
}

// Adds a label with the settings the sheet's labels share; callers override what they want to
// show. The sheet is its parent and deletes it, so the returned pointer must not be deleted.
TmyLabel3D* addLabel(QWidget& sheet, const QRect& place, const QString& caption)
{
    auto* label = new TmyLabel3D(&sheet);
    // Switched off before the bounds and caption are set, so that the label keeps the given
    // rectangle instead of fitting itself to its text.
    label->SetAutoSize(false);
    label->SetBounds(place.x(), place.y(), place.width(), place.height());
    label->SetCaption(caption);
    label->SetFont(TFont{"Arial", -22, TFontStyle::fsBold, clNavy});
    label->SetShift(2);
    label->SetBorderColor(clGray);
    return label;
}

}  // namespace

TEST(Rendering, ProgressWindowDuringABatchScan)
{
    TfProgress window(nullptr);
    runScanTo(window, 5000, 1234);
    EXPECT_EQ(window.cyLabel1->Caption(), "1234/5000");
    savePicture(window, "progress-window-scan.png");
}

TEST(Rendering, ProgressWindowAsDesigned)
{
    // Nothing is set before showing, so the picture has the values the window is built with, such
    // as the caption "1/2" and the gauge at 100 of 200.
    TfProgress window(nullptr);
    window.show();
    savePicture(window, "progress-window-design.png");
}

TEST(Rendering, ProgressWindowOnAClassicDesktop)
{
    const QString themedStyle = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create("Windows"));
    {
        // The inner scope keeps building, scanning and saving under the classic style, and
        // destroys the window before the themed style is restored.
        TfProgress window(nullptr);
        runScanTo(window, 5000, 4999);
        savePicture(window, "progress-window-classic.png");
    }
    QApplication::setStyle(QStyleFactory::create(themedStyle));
}

TEST(Rendering, SheetOfLabelStyles)
{
    QWidget sheet;
    sheet.resize(760, 620);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xE8));
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);

    const std::pair<TTextStyle, const char*> styles[] = {
        {TTextStyle::tsNone, "tsNone"},           {TTextStyle::tsRaised, "tsRaised"},
        {TTextStyle::tsLightRaised, "tsLightRaised"}, {TTextStyle::tsRecessed, "tsRecessed"},
        {TTextStyle::tsHeavyRecessed, "tsHeavyRecessed"}, {TTextStyle::tsShadow, "tsShadow"},
    };
    // y runs down the left column: labels 34 high in steps of 38 leave gaps of 4. The last label
    // there starts at 490 and ends at 570, inside the sheet's 620; a new label has to fit in what
    // remains.
    int y = 8;
    for (const auto& [style, name] : styles) {
        // The style's name is also the caption, so the picture explains itself.
        TmyLabel3D* label = addLabel(sheet, QRect(8, y, 250, 34), name);
        label->SetTextStyle(style);
        label->SetColorRR(clBlack, clWhite);
        y += 38;
    }
    TmyLabel3D* disabled = addLabel(sheet, QRect(8, y, 250, 34), "disabled");
    disabled->SetEnabled(false);
    y += 38;
    TmyLabel3D* link = addLabel(sheet, QRect(8, y, 250, 34), "www.example.com");
    link->SetLabelStyle(TLabelStyle::lsWWWAddress);
    link->SetAddress("www.example.com");
    // Called directly because no real pointer moves over the sheet during the test.
    link->MouseEntered();  // drawn as the mouse over it shows it
    y += 38;
    TmyLabel3D* opaque = addLabel(sheet, QRect(8, y, 250, 34), "opaque, centred");
    opaque->SetTransparent(false);
    opaque->SetColor(clSkyBlue);
    opaque->SetAlignment(TAlignment::taCenter);
    y += 38;
    TmyLabel3D* endEllipsis = addLabel(sheet, QRect(8, y, 250, 34), "An end ellipsis cuts this caption short");
    endEllipsis->SetEllipsesStyle(TEllipsesStyle::esEnd);
    y += 38;
    TmyLabel3D* pathEllipsis =
        addLabel(sheet, QRect(8, y, 250, 34), "C:\\Program Files\\Ridgemark\\Images\\finger.jpg");
    pathEllipsis->SetEllipsesStyle(TEllipsesStyle::esPath);
    y += 38;
    TmyLabel3D* centred = addLabel(sheet, QRect(8, y, 250, 60), "centre layout\r\non one line");
    centred->SetLayout(TTextLayout::tlCenter);
    centred->SetBorder(true);
    centred->SetBorderColor(clGray);
    y += 64;
    TmyLabel3D* wrapped = addLabel(sheet, QRect(8, y, 250, 80), "word wrap breaks this caption into lines");
    wrapped->SetWordWrap(true);
    wrapped->SetTextStyle(TTextStyle::tsShadow);

    const std::tuple<TBorderType, int, const char*> borders[] = {
        {TBorderType::btDefault, 3, "btDefault x3"},
        {TBorderType::btRecessed, 2, "btRecessed x2"},
        {TBorderType::btRaised, 2, "btRaised x2"},
    };
    // Back to the top for the right column, whose x of 280 clears the left labels, which end at
    // 258.
    y = 8;
    for (const auto& [type, width, name] : borders) {
        TmyLabel3D* bordered = addLabel(sheet, QRect(280, y, 220, 44), name);
        bordered->SetBorder(true);
        bordered->SetBorderType(type);
        bordered->SetBorderWidth(width);
        bordered->SetBorderColor(clMaroon);
        bordered->SetAlignment(TAlignment::taCenter);
        bordered->SetLayout(TTextLayout::tlCenter);
        y += 50;
    }
    // Mixes both kinds of line break, nested tags and a "<" that starts no tag. $FF0000 is blue
    // because the value holds blue in its high byte.
    TmyLabel3D* markup = addLabel(sheet, QRect(280, y, 470, 90),
                                  "<b>Bold</b>, <i>italic</i>, <u>underlined</u> &\r\n"
                                  "<c:Red>red</c>, <c:$FF0000>blue</c>, <c:Green><b>green bold</b></c>\n"
                                  "a stray < stays");
    markup->SetColored(true);
    // Replaces the bold navy font from addLabel; on a label that is already bold, the "<b>" parts
    // would not stand out.
    markup->SetFont(TFont{"Arial", -20, {}, clBlack});
    markup->SetTextStyle(TTextStyle::tsRecessed);
    markup->SetColorRR(clBtnShadow, clWhite);
    y += 96;
    TmyLabel3D* markupRight = addLabel(sheet, QRect(280, y, 470, 30), "right <b>aligned</b> <c:Purple>markup</c>");
    markupRight->SetColored(true);
    markupRight->SetAlignment(TAlignment::taRightJustify);
    markupRight->SetTextStyle(TTextStyle::tsNone);

    const int angles[] = {30, 90, 150, 225, 315};
    // Steps of 94 put the fifth label at 656, so its starting box ends at 746, within the sheet's
    // width of 760. The row's y of 350 lies below the last markup label, which ends at 284.
    int x = 280;
    for (int angle : angles) {
        TmyLabel3D* rotated = addLabel(sheet, QRect(x, 350, 90, 90), QStringLiteral("%1\u00B0 turn").arg(angle));
        rotated->SetFont(TFont{"Arial", -16, TFontStyle::fsBold, clTeal});
        rotated->SetShift(1);
        rotated->SetBorderColor(clSilver);
        // Turns back on what addLabel switched off, so the 90 by 90 box is only a starting size
        // that the turned text may change.
        rotated->SetAutoSize(true);
        rotated->SetEscapement(angle);
        x += 94;
    }
    sheet.show();
    QApplication::processEvents();  // the rotated labels size themselves while painting
    // Processes events once more before grabbing, so repaints caused by the labels' resizing can
    // still reach the picture.
    savePicture(sheet, "label-styles.png");
}
