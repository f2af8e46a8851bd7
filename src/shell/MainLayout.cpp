// The main window's controls and their places: registration, the sample list and the
// database buttons on the left; search, the candidate list and the image in the middle;
// the test commands with the finger panel on the right.

#include "shell/Main.h"

#include "shell/ImageBox.h"
#include "shell/ListViewRows.h"

#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace ridgemark::shell {

namespace {

// Returns the control under its own type, so a caller can create, place and assign it in one
// expression without a cast. The coordinates are relative to the control's parent: Label1 at 10,
// 26 inside GroupBox1 at 8, 8 appears at 18, 34 in the window.
template <typename Control>
Control* placed(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// The parent owns the button and deletes it. The height is 25 for each button, so callers give
// only the width.
QPushButton* button(QWidget* parent, const char* name, const char* caption, int left, int top, int width)
{
    return placed(new QPushButton(QString::fromUtf8(caption), parent), name, left, top, width, 25);
}

QLabel* label(QWidget* parent, const char* name, const char* caption, int left, int top, int width, int height = 13)
{
    return placed(new QLabel(QString::fromUtf8(caption), parent), name, left, top, width, height);
}

// At 6 pixels high the bar has no room for its percentage text, which is therefore switched off.
// Values are set on a scale of 0 to 100.
QProgressBar* thinProgressBar(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* bar = placed(new QProgressBar(parent), name, left, top, width, 6);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

void setFontColour(QLabel* label, const QColor& colour)
{
    // palette() gives a copy, so the change takes effect only when it is set back on the label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QFileDialog* isdbDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(mode);
    configureIsdbDialog(*dialog);
    return dialog;
}

}  // namespace

void configureIsdbDialog(QFileDialog& dialog)
{
    // Both dialogs get the same set-up. The suffix is added when the typed name has none: "prints"
    // becomes "prints.ISDB".
    dialog.setNameFilter(QStringLiteral("ISDB Files (*.ISDB)"));
    dialog.setDefaultSuffix(QStringLiteral("ISDB"));
    // Ask before overwriting an existing file; Qt's dialogs have no read-only check box to hide.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setOption(QFileDialog::ReadOnly, false);
}

void TMainFrm::createControls()
{
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Whorlbench"));
    // Controls have fixed pixel positions and no layout manager, so resizing the window neither
    // moves nor stretches them. A control added here needs its place worked out by hand.
    resize(923, 590);
    QFont font(QStringLiteral("MS Sans Serif"));
    // A size in pixels, not points, keeps the text in step with the fixed rectangles whatever the
    // screen's resolution. Child controls inherit the font from the window.
    font.setPixelSize(11);
    setFont(font);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));  // button face
    setPalette(windowPalette);
    setAutoFillBackground(true);

    // Left column.
    GroupBox1 = placed(new QGroupBox(QStringLiteral("Registration"), this), "GroupBox1", 8, 8, 330, 56);
    Label1 = label(GroupBox1, "Label1", "User ID :", 10, 26, 50);
    // The first user ID offered is 1.
    EdtUserID = placed(new QLineEdit(QStringLiteral("1"), GroupBox1), "EdtUserID", 64, 22, 110, 21);
    BtnRegistor = button(GroupBox1, "BtnRegistor", "Registor FP to DB", 190, 20, 130);
    LVUsers = placed(new QTableWidget(this), "LVUsers", 8, 72, 330, 392);
    // The widths add up to 325 of the list's 330 pixels, so the columns fit without scrolling
    // sideways.
    setUpListView(*LVUsers, {QStringLiteral("User ID"), QStringLiteral("FP ID"), QStringLiteral("Sample NO.")},
                  {105, 110, 110});
    // The list ends at 72 + 392 = 464, the bar takes 468 to 474 and the first row of buttons
    // starts at 482; changing the list's height means moving all that stands below it.
    ProgressDB = thinProgressBar(this, "ProgressDB", 8, 468, 330);
    BtnRemoveData = button(this, "BtnRemoveData", "Remove Data", 8, 482, 160);
    BtnSaveFileDB = button(this, "BtnSaveFileDB", "Save DB to file", 178, 482, 160);
    BtnClearDB = button(this, "BtnClearDB", "Clear DB", 8, 513, 160);
    BtnLoadFileDB = button(this, "BtnLoadFileDB", "Load DB from file", 178, 513, 160);
    BtnCancel = button(this, "BtnCancel", "Close", 8, 556, 160);

    // Middle column.
    GroupBox2 = placed(new QGroupBox(QStringLiteral("Search"), this), "GroupBox2", 350, 8, 340, 56);
    BtnIdentify = button(GroupBox2, "BtnIdentify", "Identify FP from DB", 10, 20, 130);
    Label2 = label(GroupBox2, "Label2", "Time :", 160, 26, 40);
    lblTime = label(GroupBox2, "lblTime", "", 204, 21, 103, 23);
    progressIdentify = thinProgressBar(this, "progressIdentify", 350, 70, 340);
    // The "*" shows only until FormCreate clears the label, which it does after ConfigureDatabase;
    // an error thrown there leaves it standing.
    lblCallback = label(this, "lblCallback", "*", 350, 80, 233, 16);
    LVCandidate = placed(new QTableWidget(this), "LVCandidate", 350, 100, 340, 250);
    setUpListView(*LVCandidate,
                  {QStringLiteral("User ID"), QStringLiteral("FP ID"), QStringLiteral("Sample NO."),
                   QStringLiteral("Confidence")},
                  {80, 80, 82, 83});
    Label4 = label(this, "Label4", "Imagem", 350, 360, 60);
    Bevel1 = placed(new QFrame(this), "Bevel1", 350, 378, 109, 109);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The image is 105 pixels square inside a frame of 109, which leaves 2 pixels on each side for
    // the border. It is created after Bevel1 and so lies above it.
    Image1 = placed(new ImageBox(this), "Image1", 352, 380, 105, 105);

    // Right column.
    Button1 = button(this, "Button1", "Insere Digital - Carrega Meu dedo", 702, 8, 213);
    Button3 = button(this, "Button3", "Pesquisa Dedo", 702, 39, 213);
    staticFpWnd = placed(new QFrame(this), "staticFpWnd", 702, 72, 97, 105);
    staticFpWnd->setFrameStyle(QFrame::Box | QFrame::Plain);
    staticFpWnd->setLineWidth(1);
    QPalette panelPalette = staticFpWnd->palette();
    // The palette's HighlightedText colour serves as the panel's background; it is painted only
    // because autoFillBackground is switched on below.
    panelPalette.setColor(QPalette::Window, panelPalette.color(QPalette::HighlightedText));
    staticFpWnd->setPalette(panelPalette);
    staticFpWnd->setAutoFillBackground(true);
    // The reader library draws the live finger into this panel through its own native
    // window, whose handle the capture hands over.
    staticFpWnd->setAttribute(Qt::WA_NativeWindow);
    Label3 = label(this, "Label3", "Coloque o Dedo", 806, 116, 110);
    setFontColour(Label3, Qt::red);
    // Hidden until a capture into the panel needs the prompt.
    Label3->setVisible(false);
    Button2 = button(this, "Button2", "Carrega Arquivo", 702, 186, 213);
    Button4 = button(this, "Button4", "Cadastrar Digital", 702, 217, 213);
    Button5 = button(this, "Button5", "Comparar dedo", 702, 248, 213);
    Button6 = button(this, "Button6", "Comparar String", 702, 279, 213);
    Label5 = label(this, "Label5", "-", 702, 312, 213);
    setFontColour(Label5, Qt::blue);

    // Only the workbench shows them; a file dialog starts threads of its own that a batch run
    // would only have to end.
    if (env_.words.job() == Job::None) {
        OpenDialog1 = isdbDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
        SaveDialog1 = isdbDialog(this, "SaveDialog1", QFileDialog::AcceptSave);
    }

    // Comes last because connectHandlers copies the button pointers into a table; a button not yet
    // created would go in as null.
    connectHandlers();
}

template <typename Handler>
void TMainFrm::runHandler(Handler handler)
{
    // Qt does not support exceptions that leave a slot and pass through its event loop, so they
    // are stopped here. Only types derived from std::exception are caught.
    try {
        handler();
    } catch (const std::exception& error) {
        messages_.reportError(error.what());
    }
}

void TMainFrm::connectHandlers()
{
    // Closing is connected directly and does not pass through runHandler, unlike the commands in
    // the table.
    connect(BtnCancel, &QPushButton::clicked, this, &TMainFrm::BtnCancelClick);
    // A new command button needs an entry here, or clicking it does nothing.
    const std::pair<QPushButton*, void (TMainFrm::*)()> commands[] = {
        {BtnIdentify, &TMainFrm::BtnIdentifyClick},     {BtnRegistor, &TMainFrm::BtnRegistorClick},
        {BtnRemoveData, &TMainFrm::BtnRemoveDataClick}, {BtnClearDB, &TMainFrm::BtnClearDBClick},
        {BtnSaveFileDB, &TMainFrm::BtnSaveFileDBClick}, {BtnLoadFileDB, &TMainFrm::BtnLoadFileDBClick},
        {Button1, &TMainFrm::Button1Click},             {Button2, &TMainFrm::Button2Click},
        {Button3, &TMainFrm::Button3Click},             {Button4, &TMainFrm::Button4Click},
        {Button5, &TMainFrm::Button5Click},             {Button6, &TMainFrm::Button6Click},
    };
    // The outer lambda keeps its own copy of the member pointer, since it runs long after the loop
    // has ended. The inner one may capture by reference because runHandler calls it before
    // returning. Passing this as context ends the connections when the window is destroyed.
    for (const auto& [button, command] : commands)
        connect(button, &QPushButton::clicked, this, [this, command = command] { runHandler([&] { (this->*command)(); }); });
}

}  // namespace ridgemark::shell
