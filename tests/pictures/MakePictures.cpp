// Makes the pictures of the rendered windows that people look at, under the build folder:
// the progress window during a scan, as designed and on a classic desktop, a sheet of the
// label's styles, and the workbench window with rows in its lists. Fonts and metrics differ
// between machines, so the pictures are not compared with anything; the tests check the
// windows themselves. Run by the build (the target "pictures").

#include "FakeVendorLog.h"
#include "TestFolder.h"
#include "platform/RecordingMessages.h"
#include "progress/Label3D.h"
#include "progress/Progress.h"
#include "shell/ListViewRows.h"
#include "shell/Main.h"
#include "shell/RecordedRun.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

using namespace ridgemark;
using namespace ridgemark::progress;

namespace {

// Saves what the widget shows; false, said on the error stream, when it cannot.
bool savePicture(QWidget& widget, const char* name)
{
    // Changes the caller has just made may still wait as layout or paint events; handling them
    // first puts them into the picture.
    QApplication::processEvents();
    const std::filesystem::path file = ridgemark::testing::pictureFolder() / name;
    // grab() renders the widget into a pixmap of its own, so no visible screen is needed. save()
    // reports a missing folder or a failed write by its result and not by an exception, hence the
    // test here.
    if (!widget.grab().save(QString::fromStdString(file.string()), "PNG")) {
        std::fprintf(stderr, "ridgemark-pictures: %s could not be written\n", file.c_str());
        return false;
    }
    return true;
}

// The window as a batch enrolment shows it part-way through its scan.
void runScanTo(TfProgress& window, int total, int reached)
{
    window.myLabel3D1->SetCaption("Verificando Digital nos cadastros");
    window.pb1->SetMax(total);
    window.pb1->SetPosition(0);
    window.cyLabel1->SetCaption(QStringLiteral("0/%1").arg(total));
    window.show();
    QApplication::processEvents();
    // The text is built from the position the bar reports after the step, not from the loop's
    // counter, so the bar and the label agree in the picture.
    for (int row = 0; row < reached; ++row) {
        window.pb1->StepIt();
        const int position = static_cast<int>(window.pb1->Position());
        window.cyLabel1->SetCaption(QStringLiteral("%1/%2").arg(position).arg(total));
        // Painting after each row would slow the run down. With a step of one, 1234 rows give 41
        // rounds of events, the last at 1230; the four rows after it are painted by the events
        // that savePicture handles.
        if (position % 30 == 0)
            QApplication::processEvents();
    }
}

// Puts one label on the sheet with the look the samples share; callers then change what their
// sample is about. The sheet is the label's parent and deletes it, so the returned pointer must
// not be deleted or used after the sheet is gone.
TmyLabel3D* addLabel(QWidget& sheet, const QRect& place, const QString& caption)
{
    auto* label = new TmyLabel3D(&sheet);
    // Switched off before the bounds are set, so that the caption and font that follow do not
    // resize the label out of its place.
    label->SetAutoSize(false);
    label->SetBounds(place.x(), place.y(), place.width(), place.height());
    label->SetCaption(caption);
    label->SetFont(TFont{"Arial", -22, TFontStyle::fsBold, clNavy});
    label->SetShift(2);
    label->SetBorderColor(clGray);
    return label;
}

// Each window lives in a block of its own, so it is gone before the next one is made and before
// the application's style changes under it.
bool progressWindowPictures()
{
    bool written = true;
    {
        TfProgress window(nullptr);
        runScanTo(window, 5000, 1234);
        // The &= still calls savePicture when an earlier picture failed, so one bad file does not
        // keep the others from being made, yet the result stays false.
        written &= savePicture(window, "progress-window-scan.png");
    }
    {
        TfProgress window(nullptr);
        window.show();
        written &= savePicture(window, "progress-window-design.png");
    }
    // The name is kept and not the pointer, because setStyle() deletes the style object it
    // replaces. A new object of the same name is created from it further down.
    const QString themedStyle = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create("Windows"));
    {
        TfProgress window(nullptr);
        // One row short of the end: 4999 of 5000 shows the bar almost full while the scan is still
        // running.
        runScanTo(window, 5000, 4999);
        written &= savePicture(window, "progress-window-classic.png");
    }
    // The style belongs to the whole application, so without this the sheet of labels and the
    // workbench would be drawn in the classic look too.
    QApplication::setStyle(QStyleFactory::create(themedStyle));
    return written;
}

// Lays the samples out by hand in two columns, with y as the top of the next free row; a new
// sample has to move y on by its height and a small gap. The labels are children of the local
// sheet and go with it.
bool labelStylesPicture()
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
    int y = 8;
    // The style's name is also the caption, so the picture itself says which style each row shows.
    for (const auto& [style, name] : styles) {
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
    // Here y has reached 490, so a label 80 high ends at 570 and fits the sheet's 620. Another row
    // of the usual 38 would still fit below it, but not two.
    TmyLabel3D* wrapped = addLabel(sheet, QRect(8, y, 250, 80), "word wrap breaks this caption into lines");
    wrapped->SetWordWrap(true);
    wrapped->SetTextStyle(TTextStyle::tsShadow);

    const std::tuple<TBorderType, int, const char*> borders[] = {
        {TBorderType::btDefault, 3, "btDefault x3"},
        {TBorderType::btRecessed, 2, "btRecessed x2"},
        {TBorderType::btRaised, 2, "btRaised x2"},
    };
    // The right column starts again at the top, at x 280, clear of the left labels, which end at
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
    // One caption gathers the cases the markup has to cope with: nested tags, a colour by name and
    // by number, a bare ampersand, a lone angle bracket and both kinds of line end. The number
    // $FF0000 gives blue because its bytes run blue, green, red.
    TmyLabel3D* markup = addLabel(sheet, QRect(280, y, 470, 90),
                                  "<b>Bold</b>, <i>italic</i>, <u>underlined</u> &\r\n"
                                  "<c:Red>red</c>, <c:$FF0000>blue</c>, <c:Green><b>green bold</b></c>\n"
                                  "a stray < stays");
    markup->SetColored(true);
    markup->SetFont(TFont{"Arial", -20, {}, clBlack});
    markup->SetTextStyle(TTextStyle::tsRecessed);
    markup->SetColorRR(clBtnShadow, clWhite);
    y += 96;
    TmyLabel3D* markupRight = addLabel(sheet, QRect(280, y, 470, 30), "right <b>aligned</b> <c:Purple>markup</c>");
    markupRight->SetColored(true);
    markupRight->SetAlignment(TAlignment::taRightJustify);
    markupRight->SetTextStyle(TTextStyle::tsNone);

    // One angle from inside each quarter turn and one right angle, since the box around turned
    // text and its starting corner differ between them. The fifth label starts at 280 + 4 * 94 =
    // 656 and its place ends at 746, within the sheet's 760.
    const int angles[] = {30, 90, 150, 225, 315};
    int x = 280;
    for (int angle : angles) {
        TmyLabel3D* rotated = addLabel(sheet, QRect(x, 350, 90, 90), QStringLiteral("%1\u00B0 turn").arg(angle));
        rotated->SetFont(TFont{"Arial", -16, TFontStyle::fsBold, clTeal});
        rotated->SetShift(1);
        rotated->SetBorderColor(clSilver);
        // Turns back on what addLabel switched off, so the 90 by 90 place is just a starting size.
        rotated->SetAutoSize(true);
        rotated->SetEscapement(angle);
        x += 94;
    }
    // Showing comes first because hidden widgets get no paint events. The round of events below
    // lets the labels take their sizes, and the second round in savePicture paints them at those
    // sizes.
    sheet.show();
    QApplication::processEvents();  // the rotated labels size themselves while painting
    return savePicture(sheet, "label-styles.png");
}

// The workbench as it starts with the fake vendor library, samples in the list and a
// candidate, so that the picture shows their rows.
bool workbenchPicture()
{
    ridgemark::testing::TestFolder folder;
    folder.write("SYS_INFO.INI", "BASE DE DADOS:/dados/SISTEMA.FDB\r\n");
    ridgemark::testing::FakeVendorLog log{folder / "calls.log"};
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    platform::Settings settings;
    settings.systemFolder = folder / "windows";
    // Declared last and so destroyed first, while the messages, the run and the folder it was
    // given still exist.
    shell::TMainFrm window(
        shell::AppEnvironment{settings, messages, run, {}, ridgemark::testing::fakeVendorFolder("full")});
    // Two samples for each of 15 users make 30 rows: 1/2/0, 1/2/1, 2/2/0 and so on.
    for (int user = 1; user <= 15; ++user)
        for (int sample = 0; sample < 2; ++sample)
            shell::appendListRow(*window.LVUsers, {QString::number(user), "2", QString::number(sample)});
    shell::appendListRow(*window.LVCandidate, {"7", "2", "1", "-"});
    window.show();
    return savePicture(window, "main-window.png");
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform when it is constructed. A
    // platform the caller has set is kept; otherwise the pictures can be made on a machine without
    // a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's notes (a runtime folder, size hints the offscreen platform ignores) are not news
    // in a build's output; its critical and fatal messages still are.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "ridgemark-pictures: %s\n", message.toLocal8Bit().constData());
    });
    QApplication application(argc, argv);
    try {
        // The three functions run whatever the earlier ones returned, but an exception skips the
        // rest. Either way the exit code is 1, which makes the build's target fail.
        bool written = progressWindowPictures();
        written &= labelStylesPicture();
        written &= workbenchPicture();
        return written ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ridgemark-pictures: %s\n", error.what());
        return 1;
    }
}
