#include "shell/Main.h"
#include "shell/RecordedRun.h"

#include "FakeVendorLog.h"
#include "TestFolder.h"
#include "platform/RecordingMessages.h"
#include "shell/ImageBox.h"
#include "shell/ListViewRows.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::fakeVendorFolder;
using ridgemark::testing::TestFolder;

namespace {

class MainLayout : public ::testing::Test {
protected:
    MainLayout()
    {
        // The folder's contents have to be in place before the window is made, because the window
        // is built in this same constructor. The fourth field of the environment is left empty
        // here, where the batch test at the end passes three words.
        folder.write("SYS_INFO.INI", "BASE DE DADOS:/dados/SISTEMA.FDB\r\n");
        platform::Settings settings;
        settings.systemFolder = folder / "windows";
        window = std::make_unique<shell::TMainFrm>(
            shell::AppEnvironment{settings, messages, run, {}, fakeVendorFolder("full")});
    }

    // Searches the whole child tree for an object with both this name and this type, so a control
    // of the wrong class counts as missing. A miss marks the test failed but does not stop it, and
    // the null goes back to the caller; an ASSERT could not be used in a function that returns a
    // value.
    template <typename Control>
    Control* control(const char* name)
    {
        auto* found = window->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The order of the members matters: the log takes its path from the folder, and as members are
    // destroyed in reverse, the window goes first while everything it was given still exists.
    TestFolder folder;
    ridgemark::testing::FakeVendorLog log{folder / "calls.log"};
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    std::unique_ptr<shell::TMainFrm> window;
};

// Tries each kind of control that carries text in turn. Any other kind gives an empty string, so a
// row of the table with a non-empty caption also proves that the control is one of these four
// kinds.
QString caption(QWidget* control)
{
    if (auto* button = qobject_cast<QPushButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    return {};
}

}  // namespace

TEST_F(MainLayout, EveryControlHasItsNameKindAndCaption)
{
    const std::pair<const char*, const char*> captions[] = {
        {"GroupBox1", "Registration"}, {"Label1", "User ID :"}, {"EdtUserID", "1"},
        {"BtnRegistor", "Registor FP to DB"}, {"BtnRemoveData", "Remove Data"}, {"BtnSaveFileDB", "Save DB to file"},
        {"BtnClearDB", "Clear DB"}, {"BtnLoadFileDB", "Load DB from file"}, {"BtnCancel", "Close"},
        {"GroupBox2", "Search"}, {"BtnIdentify", "Identify FP from DB"}, {"Label2", "Time :"}, {"lblTime", ""},
        {"lblCallback", ""}, {"Label4", "Imagem"}, {"Button1", "Insere Digital - Carrega Meu dedo"},
        {"Button3", "Pesquisa Dedo"}, {"Label3", "Coloque o Dedo"}, {"Button2", "Carrega Arquivo"},
        {"Button4", "Cadastrar Digital"}, {"Button5", "Comparar dedo"}, {"Button6", "Comparar String"},
        {"Label5", "-"},
    };
    for (const auto& [name, text] : captions) {
        if (auto* widget = control<QWidget>(name)) {
            EXPECT_EQ(caption(widget), QString::fromUtf8(text)) << name;
        }
    }

    // These controls have no caption to compare, so only their name and class are checked.
    EXPECT_NE(control<QTableWidget>("LVUsers"), nullptr);
    EXPECT_NE(control<QTableWidget>("LVCandidate"), nullptr);
    EXPECT_NE(control<QProgressBar>("ProgressDB"), nullptr);
    EXPECT_NE(control<QProgressBar>("progressIdentify"), nullptr);
    EXPECT_NE(control<shell::ImageBox>("Image1"), nullptr);
    EXPECT_NE(control<QFrame>("Bevel1"), nullptr);
    EXPECT_NE(control<QFrame>("staticFpWnd"), nullptr);
    // Looks one level up only: a button moved into a nested panel inside the same group box would
    // fail here.
    EXPECT_EQ(control<QPushButton>("BtnRegistor")->parentWidget()->objectName(), "GroupBox1");
    EXPECT_EQ(control<QLabel>("lblTime")->parentWidget()->objectName(), "GroupBox2");
}

TEST_F(MainLayout, TheWindowAndItsFixedSizes)
{
    EXPECT_EQ(window->windowTitle(), "Whorlbench - BSP Version : v1.0000");
    EXPECT_EQ(window->size(), QSize(923, 590));
    // Compares two palette roles instead of naming a colour, so the check holds under any desktop
    // theme.
    EXPECT_EQ(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
    EXPECT_EQ(window->lblTime->size(), QSize(103, 23));
    EXPECT_EQ(window->lblCallback->size(), QSize(233, 16));
    EXPECT_EQ(window->staticFpWnd->size(), QSize(97, 105));
    EXPECT_EQ(window->Bevel1->size(), QSize(109, 109));
    // The image lies two pixels inside the bevel on every side: a bevel of 109 by 109 leaves 105
    // by 105 for the image.
    EXPECT_EQ(window->Image1->geometry(), window->Bevel1->geometry().adjusted(2, 2, -2, -2));
    EXPECT_EQ(window->ProgressDB->height(), 6);
    EXPECT_EQ(window->progressIdentify->height(), 6);
    EXPECT_EQ(window->progressIdentify->width(), window->GroupBox2->width());
    EXPECT_EQ(window->ProgressDB->value(), 0);
    // Qt normally draws child widgets into their parent's window; this attribute gives the widget
    // a window handle of its own.
    EXPECT_TRUE(window->staticFpWnd->testAttribute(Qt::WA_NativeWindow));
}

TEST_F(MainLayout, ThreeColumnsLeftToRight)
{
    // Qt's right() is left + width - 1, the last pixel inside. A widget at 0 that is 100 wide ends
    // at 99, so a neighbour starting at 100 passes the strict comparison and one starting at 99
    // overlaps and fails.
    const auto right = [](QWidget* w) { return w->geometry().right(); };
    const auto left = [](QWidget* w) { return w->geometry().left(); };
    for (QWidget* leftColumn : std::initializer_list<QWidget*>{window->GroupBox1, window->LVUsers, window->BtnLoadFileDB})
        for (QWidget* middle : std::initializer_list<QWidget*>{window->GroupBox2, window->LVCandidate, window->Bevel1}) {
            EXPECT_LT(right(leftColumn), left(middle));
            for (QWidget* rightColumn :
                 std::initializer_list<QWidget*>{window->Button1, window->staticFpWnd, window->Label5})
                EXPECT_LT(right(middle), left(rightColumn));
        }
    EXPECT_GT(left(window->Label3), right(window->staticFpWnd));
}

TEST_F(MainLayout, ListViewsAreReadOnlyReportsWithGridAndSingleWholeRowSelection)
{
    const std::pair<QTableWidget*, std::vector<std::pair<QString, int>>> lists[] = {
        {window->LVUsers, {{"User ID", 105}, {"FP ID", 110}, {"Sample NO.", 110}}},
        {window->LVCandidate, {{"User ID", 80}, {"FP ID", 80}, {"Sample NO.", 82}, {"Confidence", 83}}},
    };
    for (const auto& [list, columns] : lists) {
        // Stops the test on a mismatch, because the loop below indexes the expected columns by the
        // list's own count and a surplus column would read past their end.
        ASSERT_EQ(list->columnCount(), static_cast<int>(columns.size()));
        for (int column = 0; column < list->columnCount(); ++column) {
            EXPECT_EQ(list->horizontalHeaderItem(column)->text(), columns[column].first);
            EXPECT_EQ(list->columnWidth(column), columns[column].second);
        }
        EXPECT_TRUE(list->showGrid());
        EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        // With sorting on, a QTableWidget may move a row as soon as its cell in the sort column is
        // set, and the remaining cells would then land in another row.
        EXPECT_FALSE(list->isSortingEnabled());
        EXPECT_EQ(list->rowCount(), 0);
    }
}

// Rows as high as their text and a few pixels, as on a desktop list view: the sample list
// shows about twenty of them at once.
TEST_F(MainLayout, ListRowsAreAsHighAsTheirText)
{
    for (QTableWidget* list : {window->LVUsers, window->LVCandidate}) {
        // Forty rows are more than the upper limit of 26 visible ones checked below, and they give
        // a late row to compare with the first.
        for (int row = 0; row < 40; ++row)
            shell::appendListRow(*list, {QString::number(row), "2", "0"});
        const int textHeight = list->fontMetrics().height();
        EXPECT_GE(list->rowHeight(0), textHeight + 2) << list->objectName().toStdString();
        EXPECT_LE(list->rowHeight(0), textHeight + 6) << list->objectName().toStdString();
        EXPECT_EQ(list->rowHeight(39), list->rowHeight(0));
    }
    // The layout gives the viewport its final height only when the window is shown, so the count
    // has to come after this. The division drops a row that is partly visible: 410 pixels at 20 a
    // row count as 20.
    window->show();
    const int shown = window->LVUsers->viewport()->height() / window->LVUsers->rowHeight(0);
    EXPECT_GE(shown, 19);
    EXPECT_LE(shown, 26);
}

TEST_F(MainLayout, PromptHiddenAndRedCountLabelBlue)
{
    // isHidden() tells an explicit hide apart from a window not yet shown; isVisible() would be
    // false for every control here.
    EXPECT_TRUE(window->Label3->isHidden());
    EXPECT_EQ(window->Label3->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(window->Label5->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(window->staticFpWnd->palette().color(QPalette::Window),
              window->staticFpWnd->palette().color(QPalette::HighlightedText));
}

TEST_F(MainLayout, BothFileDialogsTakeIsdbFilesAndAskBeforeOverwriting)
{
    for (QFileDialog* dialog : {window->OpenDialog1, window->SaveDialog1}) {
        EXPECT_EQ(dialog->nameFilters(), QStringList{"ISDB Files (*.ISDB)"});
        // Qt appends this to a name typed without an extension, so "copia" becomes "copia.ISDB".
        EXPECT_EQ(dialog->defaultSuffix(), "ISDB");
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    }
    EXPECT_EQ(window->OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(window->SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(window->OpenDialog1->objectName(), "OpenDialog1");
}

TEST_F(MainLayout, ABatchRunBuildsNoFileDialog)
{
    // A file dialog starts threads of its own; a batch run never shows one, and its end must
    // not wait for (or race with) them.
    platform::RecordingMessages batchMessages;
    // The batch window gets recorders of its own, declared before it so that they outlive it.
    shell::RecordedRun batchRun;
    platform::Settings settings;
    settings.systemFolder = folder / "windows";
    shell::TMainFrm batch(shell::AppEnvironment{settings, batchMessages, batchRun, {"PROCURA", "_", "resultado.txt"},
                                                fakeVendorFolder("full")});
    EXPECT_EQ(batch.OpenDialog1, nullptr);
    EXPECT_EQ(batch.SaveDialog1, nullptr);
    // Searches below the batch window only, since the fixture's window in the same process does
    // have its two dialogs. It would also find a dialog that no member points to.
    EXPECT_TRUE(batch.findChildren<QFileDialog*>().isEmpty());
}
