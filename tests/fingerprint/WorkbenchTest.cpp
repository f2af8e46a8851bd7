// The workbench driven as a person drives it: buttons clicked on the real window, with the
// simulated reader, recorded messages answering the questions and file dialogs.

#include "MainWindowHarness.h"
#include "Unwritable.h"
#include "shell/ImageBox.h"

#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace ridgemark;
using ridgemark::testing::binaryFolder;
using Kind = platform::RecordingMessages::Kind;
using Rows = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

namespace {

// Fixture for the button tests. It adds to the harness a way to read a list as plain text, and the
// steps for saving and loading with the dialogs answered beforehand.
class Workbench : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {
protected:
    // Copies every cell as text, row by row. A cell that was never given an item has a null
    // pointer and reads as an empty string, so short rows can be compared too.
    static Rows rows(const QTableWidget& list)
    {
        Rows cells;
        for (int row = 0; row < list.rowCount(); ++row) {
            cells.emplace_back();
            for (int column = 0; column < list.columnCount(); ++column)
                cells.back().push_back(list.item(row, column) ? list.item(row, column)->text().toStdString() : "");
        }
        return cells;
    }

    // Works on the harness's own window pointer, not on the reference a test holds, so after a
    // second createWithReader it selects in the newer window.
    void selectRow(int row) { window->LVUsers->selectRow(row); }

    // The names in the test folder: a command that fails leaves no temporary file behind.
    std::set<std::string> folderNames() const
    {
        // Only the top level is listed, and the set makes the result independent of the order in
        // which the system returns the entries.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The answer must be queued before the click, because the dialog is answered while the click
    // is being handled.
    void saveTo(shell::TMainFrm& window, const fs::path& file)
    {
        messages.fileDialogAnswers = {file.string()};
        window.BtnSaveFileDB->click();
    }

    // Loading asks for confirmation before it opens the file dialog, so both answers are needed;
    // without the yes, the dialog never appears.
    void loadFrom(shell::TMainFrm& window, const fs::path& file)
    {
        messages.yesNoAnswers = {true};
        messages.fileDialogAnswers = {file.string()};
        window.BtnLoadFileDB->click();
    }
};

}  // namespace

// Each registration adds two samples, numbered 0 and 1 in the last column, under the ID shown at
// that moment. Two fingers therefore give four rows and move the ID from 1 to 3, with no message
// on success.
TEST_F(Workbench, RegisteringTwoFingersListsTheirSamplesAndAdvancesTheUserId)
{
    auto& window = createWithReader("alice bob");
    window.BtnRegistor->click();
    window.BtnRegistor->click();
    EXPECT_EQ(rows(*window.LVUsers), (Rows{{"1", "2", "0"}, {"1", "2", "1"}, {"2", "2", "0"}, {"2", "2", "1"}}));
    EXPECT_EQ(window.EdtUserID->text(), "3");
    EXPECT_TRUE(messages.events().empty());
    EXPECT_EQ(engineCount(), 4u);
}

// The ID advances only after a registration that worked, so a retry uses the same number.
TEST_F(Workbench, AFailedRegistrationShowsWhyAndKeepsTheUserId)
{
    auto& window = createWithReader("timeout");
    window.BtnRegistor->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Digital não cadastrada, tente novamente!"});
    EXPECT_EQ(window.EdtUserID->text(), "1");
}

// The script serves four captures in order: alice and bob are registered, bob is identified, and
// carol is looked for without being registered.
TEST_F(Workbench, IdentifyingARegisteredFingerShowsItsSampleAndTheTime)
{
    auto& window = createWithReader("alice bob bob carol");
    window.BtnRegistor->click();
    window.BtnRegistor->click();
    window.BtnIdentify->click();
    // Fatal, because front() below must not be called on an empty list.
    ASSERT_EQ(window.LVCandidate->rowCount(), 1);
    const auto candidate = rows(*window.LVCandidate).front();
    EXPECT_EQ(candidate[0], "2");
    EXPECT_EQ(candidate[1], "2");
    // Either of bob's two samples may be the one that matches, so both numbers are accepted.
    EXPECT_TRUE(candidate[2] == "0" || candidate[2] == "1");
    EXPECT_EQ(candidate[3], "-");
    // The time differs from run to run, so only its form is checked.
    EXPECT_TRUE(QRegularExpression("^[0-9]+ms$").match(window.lblTime->text()).hasMatch()) << window.lblTime->text().toStdString();
    // The bar runs over the samples in the engine: two fingers with two samples each make 4.
    EXPECT_EQ(window.progressIdentify->maximum(), 4);
    EXPECT_EQ(window.progressIdentify->value(), 4);

    // A finger the engine does not hold: the earlier candidate stays.
    window.BtnIdentify->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Dedo não encontrado."});
    EXPECT_EQ(rows(*window.LVCandidate).front(), candidate);
}

// With no samples the bar's maximum is 0, and the search still ends with the ordinary not-found
// message.
TEST_F(Workbench, AnEmptySearchDatabaseFindsNothing)
{
    auto& window = createWithReader("alice");
    window.BtnIdentify->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Dedo não encontrado."});
    EXPECT_EQ(window.progressIdentify->maximum(), 0);
    EXPECT_EQ(window.LVCandidate->rowCount(), 0);
}

// Removal works on one sample, not on the whole user: deleting row 0 takes sample 0 of user 1 and
// leaves sample 1 usable.
TEST_F(Workbench, RemovingOneSampleLeavesItsSiblingInTheListAndTheEngine)
{
    auto& window = createWithReader("alice alice");
    window.BtnRegistor->click();
    selectRow(0);
    window.BtnRemoveData->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Successfully delete item!"});
    EXPECT_EQ(rows(*window.LVUsers), (Rows{{"1", "2", "1"}}));
    EXPECT_EQ(engineCount(), 1u);
    // This takes the second alice of the script. Only sample 1 is left, so the candidate row can
    // be checked exactly.
    window.BtnIdentify->click();  // the remaining sample still identifies the finger
    EXPECT_EQ(rows(*window.LVCandidate), (Rows{{"1", "2", "1", "-"}}));

    // The same sample again: the engine no longer has it.
    messages.clear();
    // Builds by hand the row 1, 2, 0 that was just removed, so that the list names a sample the
    // engine does not hold. The table takes ownership of the new items.
    window.LVUsers->insertRow(0);
    for (int column = 0; column < 3; ++column)
        window.LVUsers->setItem(0, column, new QTableWidgetItem(QString::fromLatin1(column == 2 ? "0" : column == 1 ? "2" : "1")));
    selectRow(0);
    window.BtnRemoveData->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Failed to delete item!"});
    // A refused deletion keeps its row: the sibling and the hand-made one make two.
    EXPECT_EQ(window.LVUsers->rowCount(), 2);
}

TEST_F(Workbench, RemovingWithoutASelectionDoesNothingAndAHandEditedCellIsAnError)
{
    auto& window = createWithReader("alice");
    window.BtnRegistor->click();
    // Clearing the selection leaves the current cell where it was, so that is unset as well;
    // otherwise a row could still count as chosen.
    window.LVUsers->clearSelection();
    window.LVUsers->setCurrentCell(-1, -1);
    window.BtnRemoveData->click();
    EXPECT_TRUE(messages.events().empty());
    // The command reads the numbers back from the list's text, so a cell that is not a number
    // stops it before the engine or the list changes.
    window.LVUsers->item(1, 2)->setText("x");
    selectRow(1);
    window.BtnRemoveData->click();
    EXPECT_EQ(messages.texts(Kind::Error), std::vector<std::string>{"'x' is not a valid integer value"});
    EXPECT_EQ(window.LVUsers->rowCount(), 2);
    EXPECT_EQ(engineCount(), 2u);
}

// The candidate list shows the result of the last search and is not part of the database, so
// clearing leaves its one row.
TEST_F(Workbench, ClearingEmptiesEngineAndListButNotTheCandidate)
{
    auto& window = createWithReader("alice alice");
    window.BtnRegistor->click();
    window.BtnIdentify->click();
    window.BtnClearDB->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Successfully clear DB!"});
    EXPECT_EQ(window.LVUsers->rowCount(), 0);
    EXPECT_EQ(engineCount(), 0u);
    EXPECT_EQ(window.LVCandidate->rowCount(), 1);
}

TEST_F(Workbench, SavingIntoAFolderWithADotAndLoadingIntoAFreshEngineGivesTheSameRows)
{
    auto& window = createWithReader("alice bob");
    window.BtnRegistor->click();
    window.BtnRegistor->click();
    // The folder name holds a dot and a space. The companion's name comes from replacing the
    // extension of the file name alone, giving users.FID in the same folder; cutting the whole
    // path at its first dot would end inside "v1.2".
    const fs::path file = folder / "v1.2 backups" / "users.ISDB";
    fs::create_directories(file.parent_path());
    messages.fileDialogAnswers = {file.string()};
    window.BtnSaveFileDB->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Save IndexSearchDB to file success !!"});
    EXPECT_EQ(messages.texts(Kind::FileDialog), std::vector<std::string>{"SaveDialog1"});
    // One line per listed sample, the three columns separated by tabs and each line ended by a
    // carriage return and line feed.
    EXPECT_EQ(folder.read(file.parent_path() / "users.FID"), "1\t2\t0\r\n1\t2\t1\r\n2\t2\t0\r\n2\t2\t1\r\n");
    // Copied as text now, because the comparison comes after another window has taken this one's
    // place.
    const Rows saved = rows(*window.LVUsers);

    auto& fresh = createWithReader("bob");
    EXPECT_EQ(engineCount(), 0u);
    messages.yesNoAnswers = {true};
    messages.fileDialogAnswers = {file.string()};
    // A value that neither the file nor a new window would give, so finding it afterwards shows
    // that loading leaves the ID alone.
    fresh.EdtUserID->setText("9");
    fresh.BtnLoadFileDB->click();
    EXPECT_EQ(messages.texts(Kind::Question),
              std::vector<std::string>{"If you load database from file, existing memory database will be cleared!\r"
                                       "Are you sure you want to load database?"});
    EXPECT_TRUE(messages.texts(Kind::Message).empty());
    EXPECT_EQ(rows(*fresh.LVUsers), saved);
    EXPECT_EQ(engineCount(), 4u);
    EXPECT_EQ(fresh.EdtUserID->text(), "9");
    // Bob was registered second, so the loaded engine must report him as user 2.
    fresh.BtnIdentify->click();  // the loaded engine knows bob
    EXPECT_EQ(rows(*fresh.LVCandidate).front()[0], "2");
}

// Three outcomes of the dialog are told apart: no queued answer means cancelled, an empty string
// means accepted without a name, and a path means an ordinary save.
TEST_F(Workbench, SavingAnEmptyListWritesAnEmptyCompanionAndCancellingWritesNothing)
{
    auto& window = createWithReader("");
    window.BtnSaveFileDB->click();  // cancelled
    EXPECT_TRUE(messages.texts(Kind::Message).empty());
    messages.fileDialogAnswers = {std::string()};
    window.BtnSaveFileDB->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Please, input file name.."});
    messages.fileDialogAnswers = {(folder / "empty.ISDB").string()};
    window.BtnSaveFileDB->click();
    // With no rows listed the companion has no bytes at all, not even a line end.
    EXPECT_EQ(folder.read("empty.FID"), "");
    EXPECT_TRUE(fs::exists(folder / "empty.ISDB"));
}

// The parent folder does not exist, so the engine's own save fails. The command must neither
// create the folder nor go on to the companion.
TEST_F(Workbench, AnEngineThatCannotSaveWritesNoCompanion)
{
    auto& window = createWithReader("");
    messages.fileDialogAnswers = {(folder / "no-such-folder" / "x.ISDB").string()};
    window.BtnSaveFileDB->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Save db failed !"});
    EXPECT_FALSE(fs::exists(folder / "no-such-folder"));
}

// The old database is gone by the time the load fails and is not brought back, so engine and list
// agree on being empty. The candidate and the next ID, 2 after one registration, are left as they
// were.
TEST_F(Workbench, AFailedLoadEmptiesEngineAndListButKeepsTheCandidateAndUserId)
{
    auto& window = createWithReader("alice alice");
    window.BtnRegistor->click();
    window.BtnIdentify->click();
    folder.write("damaged.ISDB", "not an engine file");
    messages.clear();
    messages.yesNoAnswers = {true};
    messages.fileDialogAnswers = {(folder / "damaged.ISDB").string()};
    window.BtnLoadFileDB->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Load db failed !"});
    EXPECT_EQ(window.LVUsers->rowCount(), 0);
    EXPECT_EQ(engineCount(), 0u);
    EXPECT_EQ(window.LVCandidate->rowCount(), 1);
    EXPECT_EQ(window.EdtUserID->text(), "2");
}

// With nothing queued the question counts as answered No and the dialog does not open. That is why
// two clicks leave just one recorded dialog, the one from the second click.
TEST_F(Workbench, LoadingAnsweredNoOrCancelledChangesNothing)
{
    auto& window = createWithReader("alice");
    window.BtnRegistor->click();
    window.BtnLoadFileDB->click();  // answered No
    messages.yesNoAnswers = {true};
    window.BtnLoadFileDB->click();  // dialog cancelled
    EXPECT_EQ(messages.texts(Kind::FileDialog), std::vector<std::string>{"OpenDialog1"});
    EXPECT_EQ(window.LVUsers->rowCount(), 2);
    EXPECT_EQ(engineCount(), 2u);
}

// The engine file is loaded before the companion is read, so an absent companion leaves two
// samples in the engine and an empty list. The error must name the file that could not be read.
TEST_F(Workbench, AMissingCompanionAfterALoadIsAFileErrorWithTheEngineLoaded)
{
    auto& window = createWithReader("alice");
    window.BtnRegistor->click();
    messages.fileDialogAnswers = {(folder / "pair.ISDB").string()};
    window.BtnSaveFileDB->click();
    fs::remove(folder / "pair.FID");
    messages.clear();
    messages.yesNoAnswers = {true};
    messages.fileDialogAnswers = {(folder / "pair.ISDB").string()};
    window.BtnLoadFileDB->click();
    // Fatal, since the next line takes the first error.
    ASSERT_EQ(messages.count(Kind::Error), 1);
    EXPECT_NE(messages.texts(Kind::Error).front().find("pair.FID"), std::string::npos);
    EXPECT_EQ(engineCount(), 2u);
    EXPECT_EQ(window.LVUsers->rowCount(), 0);
}

// The list is filled from the companion's text as it stands: the empty line gives no row, a line
// with one field leaves the other cells empty, and a fourth field is dropped.
TEST_F(Workbench, AHandWrittenCompanionOfOddShapesLoadsWithoutHarm)
{
    auto& window = createWithReader("alice");
    window.BtnRegistor->click();
    messages.fileDialogAnswers = {(folder / "odd.ISDB").string()};
    window.BtnSaveFileDB->click();
    folder.write("odd.FID", "3\t1\t12\r\n\r\nlonely\r\n1\t2\t3\t4\r\n");
    messages.yesNoAnswers = {true};
    messages.fileDialogAnswers = {(folder / "odd.ISDB").string()};
    window.BtnLoadFileDB->click();
    EXPECT_EQ(rows(*window.LVUsers), (Rows{{"3", "1", "12"}, {"lonely", "", ""}, {"1", "2", "3"}}));
}

// Where the enrolment log cannot be written, a registration leaves nothing behind: the
// samples it added are taken out of the engine again, so that the list, the engine and
// the user ID agree, and a second try after the place is mended succeeds.
struct LogObstacle {
    // Also used as the last part of the test's name, so it has to be made of letters and digits
    // without spaces.
    const char* name;
    // Puts the obstacle in place; the returned object, while it lives, keeps it there.
    std::function<std::shared_ptr<void>(const ridgemark::testing::TestFolder&)> place;
};

// GoogleTest finds this by argument type and prints the name instead of the object's raw bytes.
void PrintTo(const LogObstacle& obstacle, std::ostream* out) { *out << obstacle.name; }

// Workbench already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring a second copy of that base.
class RegistrationLog : public Workbench, public ::testing::WithParamInterface<LogObstacle> {};

TEST_P(RegistrationLog, ThatCannotBeWrittenLeavesNothingAndASecondTryWorks)
{
    // One alice for the attempt that fails and one for the second try, since the failed attempt
    // has already used its capture.
    auto& window = createWithReader("alice alice");
    {
        // Held only for this block: the obstacle is released at the closing brace, before the
        // second try.
        const std::shared_ptr<void> obstacle = GetParam().place(folder);
        // A null result means the place could not be made unwritable, in which case the
        // registration would simply succeed and prove nothing.
        if (!obstacle)
            GTEST_SKIP() << "cannot make a place unwritable here";
        window.BtnRegistor->click();
        ASSERT_EQ(messages.count(Kind::Error), 1);
        EXPECT_NE(messages.texts(Kind::Error).front().find("leitura.txt"), std::string::npos);
        EXPECT_TRUE(messages.texts(Kind::Message).empty());
        // Engine, list and ID are checked together, because leftovers in any one of them would
        // make the second try start from a different state.
        EXPECT_EQ(engineCount(), 0u);
        EXPECT_EQ(window.LVUsers->rowCount(), 0);
        EXPECT_EQ(window.EdtUserID->text(), "1");
    }
    // A folder in the log's place is not undone by releasing the obstacle, so it is removed here.
    // The other two obstacles end with the block above.
    std::error_code ignored;
    if (fs::is_directory(folder / "leitura.txt"))
        fs::remove(folder / "leitura.txt", ignored);
    messages.clear();
    window.BtnRegistor->click();
    EXPECT_TRUE(messages.events().empty());
    EXPECT_EQ(rows(*window.LVUsers), (Rows{{"1", "2", "0"}, {"1", "2", "1"}}));
    EXPECT_EQ(engineCount(), 2u);
    EXPECT_EQ(window.EdtUserID->text(), "2");
    const std::string log = folder.read("leitura.txt");
    // The first line end found is also the last two characters, so the failed attempt left no line
    // or fragment in front of this one.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2);  // one whole line
}

// Gives back the lock as an untyped owner, or null when it did not take hold. The shared pointer
// remembers how to destroy the real object, so dropping the last owner still ends the lock.
std::shared_ptr<void> lockedPlace(const fs::path& place)
{
    auto locked = std::make_shared<ridgemark::testing::Unwritable>(place);
    return locked->held() ? locked : nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, RegistrationLog,
    ::testing::Values(LogObstacle{"AFolderOfThatName",
                                  [](const ridgemark::testing::TestFolder& folder) -> std::shared_ptr<void> {
                                      fs::create_directory(folder / "leitura.txt");
                                      // There is nothing to hold here; any non-null pointer tells
                                      // the test that the obstacle is in place.
                                      return std::make_shared<int>(0);
                                  }},
                      LogObstacle{"AFolderThatCannotBeWritten",
                                  [](const ridgemark::testing::TestFolder& folder) { return lockedPlace(folder.path()); }},
                      LogObstacle{"ALogThatCannotBeWritten",
                                  [](const ridgemark::testing::TestFolder& folder) {
                                      // The log must exist before it can be locked. This covers
                                      // appending to an existing file, while the locked folder
                                      // covers creating a new one.
                                      folder.write("leitura.txt", "");
                                      return lockedPlace(folder / "leitura.txt");
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// IDs are held as unsigned 32-bit numbers, so -5 becomes 4294967296 - 5 = 4294967291, and the next
// registration gets 4294967292, which is -4.
TEST_F(Workbench, UserIdsAboveTheSignedRangeAreRemovedSavedAndLoadedBack)
{
    auto& window = createWithReader("alice bob");
    window.EdtUserID->setText("-5");
    window.BtnRegistor->click();
    window.BtnRegistor->click();
    ASSERT_EQ(rows(*window.LVUsers), (Rows{{"4294967291", "2", "0"},
                                           {"4294967291", "2", "1"},
                                           {"4294967292", "2", "0"},
                                           {"4294967292", "2", "1"}}));
    // Row 1 is sample 1 of the first user, so three of the four samples remain.
    selectRow(1);
    window.BtnRemoveData->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Successfully delete item!"});
    EXPECT_EQ(engineCount(), 3u);

    // The companion file keeps its signed numbers.
    messages.clear();
    saveTo(window, folder / "users.ISDB");
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Save IndexSearchDB to file success !!"});
    EXPECT_EQ(folder.read("users.FID"), "-5\t2\t0\r\n-4\t2\t0\r\n-4\t2\t1\r\n");

    auto& fresh = createWithReader("bob");
    loadFrom(fresh, folder / "users.ISDB");
    // The list repeats the companion's text, so the IDs appear signed here although the window
    // that saved them showed them unsigned.
    EXPECT_EQ(rows(*fresh.LVUsers), (Rows{{"-5", "2", "0"}, {"-4", "2", "0"}, {"-4", "2", "1"}}));
    EXPECT_EQ(engineCount(), 3u);
    fresh.BtnIdentify->click();  // the engine reports the user as it holds it
    // Bob was registered under -4, and 4294967296 - 4 = 4294967292.
    EXPECT_EQ(rows(*fresh.LVCandidate).front()[0], "4294967292");
    messages.clear();
    // The row now reads -5 instead of 4294967291. Both spellings must lead to the same engine
    // entry, or a loaded sample could not be deleted.
    selectRow(0);
    fresh.BtnRemoveData->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Successfully delete item!"});
    EXPECT_EQ(engineCount(), 2u);
}

TEST_F(Workbench, AUserIdCellBeyondThirtyTwoBitsIsAnErrorAndNothingIsWritten)
{
    auto& window = createWithReader("alice");
    window.BtnRegistor->click();
    // One more than 4294967295, the largest value 32 bits can hold. The cells are checked before
    // either file is written, so neither exists afterwards.
    window.LVUsers->item(0, 0)->setText("4294967296");
    saveTo(window, folder / "users.ISDB");
    EXPECT_EQ(messages.texts(Kind::Error), std::vector<std::string>{"'4294967296' is not a valid integer value"});
    EXPECT_FALSE(fs::exists(folder / "users.ISDB"));
    EXPECT_FALSE(fs::exists(folder / "users.FID"));
}

// A save that fails half-way, at a companion file it cannot replace, leaves what was saved
// before exactly as it was, and no temporary file beside it.
TEST_F(Workbench, ASaveWhoseCompanionCannotBeReplacedKeepsWhatWasSavedBefore)
{
    // One way of making the companion impossible to replace, and what can be checked after the
    // failed save.
    struct Case {
        const char* name;
        // Makes pair.ISDB and an unusable pair.FID; false when this machine cannot.
        std::function<bool(std::optional<ridgemark::testing::Unwritable>&)> spoilCompanion;
        // True when pair.FID is a regular file from an earlier save, whose bytes can be compared
        // and which can be loaded again; false when a folder stands there.
        bool companionIsTheOldOne;
    };
    const Case cases[] = {
        {"a pair saved before, its companion unwritable",
         [this](std::optional<ridgemark::testing::Unwritable>& locked) {
             auto& earlier = createWithReader("bob bob");
             earlier.BtnRegistor->click();
             saveTo(earlier, folder / "pair.ISDB");
             // The lock goes on after the earlier save, which still has to write this file, and
             // into the caller's optional, so that it outlasts this function.
             locked.emplace(folder / "pair.FID");
             return locked->held();
         },
         true},
        {"a database file beside a folder of the companion's name",
         [this](std::optional<ridgemark::testing::Unwritable>&) {
             // Any recognisable bytes will do, because this case only compares the file before and
             // after and never loads it.
             folder.write("pair.ISDB", "the engine file saved before");
             // The inner folder keeps pair.FID from being empty, so neither a plain remove nor a
             // rename over it can clear the way.
             fs::create_directories(folder / "pair.FID" / "inside");
             return true;
         },
         false},
    };
    // Skips are collected, because GTEST_SKIP leaves the test at once and the remaining cases
    // would not run.
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all copes with both a file and a filled folder, so each case starts without the
        // previous one's pair.
        fs::remove_all(folder / "pair.ISDB");
        fs::remove_all(folder / "pair.FID");
        // Declared inside the loop so that no lock carries over into the next case, even when this
        // one is skipped.
        std::optional<ridgemark::testing::Unwritable> locked;
        if (!c.spoilCompanion(locked)) {
            skipped += std::string(" ") + c.name + ": cannot make a file unwritable here.";
            continue;
        }
        // Read before the failing save, as the standard for the comparison afterwards.
        const std::string oldDatabase = folder.read("pair.ISDB");
        const std::string oldCompanion = c.companionIsTheOldOne ? folder.read("pair.FID") : "";
        auto& window = createWithReader("alice");
        window.BtnRegistor->click();
        // Taken after the registration, which writes the enrolment log; an earlier snapshot would
        // count the log as a leftover.
        const auto namesBefore = folderNames();
        messages.clear();
        saveTo(window, folder / "pair.ISDB");
        ASSERT_EQ(messages.count(Kind::Error), 1);
        EXPECT_NE(messages.texts(Kind::Error).front().find("pair.FID"), std::string::npos);
        EXPECT_TRUE(messages.texts(Kind::Message).empty());
        // Ends the lock before the files are compared and loaded, and before the next case clears
        // them away.
        locked.reset();
        // The engine file is the half that could already have been replaced when the companion
        // failed, so it must still hold the old bytes.
        EXPECT_EQ(folder.read("pair.ISDB"), oldDatabase);
        EXPECT_EQ(folderNames(), namesBefore);
        if (c.companionIsTheOldOne) {
            EXPECT_EQ(folder.read("pair.FID"), oldCompanion);
            // The old pair must also still work together. The rows would look the same for alice's
            // single registration, so it is the byte comparisons above that tell the old save from
            // the new one.
            auto& fresh = createWithReader("bob");
            loadFrom(fresh, folder / "pair.ISDB");
            EXPECT_EQ(rows(*fresh.LVUsers), (Rows{{"1", "2", "0"}, {"1", "2", "1"}}));
            EXPECT_EQ(engineCount(), 2u);
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "the other cases passed;" << skipped;
}
