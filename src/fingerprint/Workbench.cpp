// The workbench commands on the search engine's database: register a finger, remove one
// sample, clear, save to a file pair and load it back.

#include "shell/Main.h"

#include "fingerprint/CompanionFile.h"
#include "platform/Conversions.h"
#include "platform/StagedFiles.h"
#include "shell/ListViewRows.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>

namespace ridgemark::shell {

namespace {

constexpr std::int32_t kRegistrationFingerCode = 9;

std::int32_t cellNumber(const QTableWidget& list, int row, int column)
{
    return platform::StrToInt(listCell(list, row, column).toStdString());
}

// A user ID as its cell shows it: the engine's unsigned number (above 2147483647 for a user
// registered under a negative ID), or a negative number as a companion file may hold it.
std::uint32_t userIdCell(const QTableWidget& list, int row)
{
    return platform::StrTo32BitPattern(listCell(list, row, 0).toStdString());
}

std::u16string utf16Path(const std::string& path) { return QString::fromStdString(path).toStdU16String(); }

}  // namespace

void TMainFrm::advanceUserId()
{
    const auto next = static_cast<std::uint32_t>(platform::StrToInt(EdtUserID->text().toStdString())) + 1u;
    EdtUserID->setText(QString::number(static_cast<std::int32_t>(next)));
}

void TMainFrm::BtnRegistorClick()
{
    std::string exported;
    std::string returned;
    EnrollFinger(exported, EdtUserID->text().toStdString(), true, true, {}, kRegistrationFingerCode, returned);
    if (!returned.empty())
        advanceUserId();
}

void TMainFrm::BtnRemoveDataClick()
{
    const int row = LVUsers->currentRow();
    if (row < 0 || LVUsers->selectedItems().isEmpty())
        return;
    SearchMatchInfo key{};
    key.ID = userIdCell(*LVUsers, row);
    key.FingerID = static_cast<std::uint8_t>(cellNumber(*LVUsers, row, 1));
    key.SampleNumber = static_cast<std::uint8_t>(cellNumber(*LVUsers, row, 2));
    if (bio_.search.NBioAPI_RemoveDataFromIndexSearchDB(&key) == NBioAPIERROR_NONE) {
        LVUsers->removeRow(row);
        messages_.showMessage("Successfully delete item!");
    } else {
        messages_.showMessage("Failed to delete item!");
    }
}

void TMainFrm::BtnClearDBClick()
{
    if (bio_.search.NBioAPI_ClearIndexSearchDB() == NBioAPIERROR_NONE) {
        LVUsers->setRowCount(0);
        messages_.showMessage("Successfully clear DB!");
    } else {
        messages_.showMessage("Failed to clear DB!");
    }
}

void TMainFrm::BtnSaveFileDBClick()
{
    configureIsdbDialog(*SaveDialog1);
    const auto chosen = messages_.runFileDialog(*SaveDialog1);
    if (!chosen)
        return;
    if (chosen->empty()) {
        messages_.showMessage("Please, input file name..");
        return;
    }
    // The list is read first: a cell that is no number stops the command before anything
    // is written. The file keeps user IDs as signed numbers.
    std::vector<fingerprint::CompanionRow> rows;
    for (int row = 0; row < LVUsers->rowCount(); ++row)
        rows.push_back({static_cast<std::int32_t>(userIdCell(*LVUsers, row)), cellNumber(*LVUsers, row, 1),
                        cellNumber(*LVUsers, row, 2)});
    // The pair is written whole under temporary names and only then put in place, so that a
    // failure on the way leaves the pair saved before as it was, and never a new engine file
    // beside an old list.
    platform::StagedFiles pair;
    const auto engineFile = pair.stage(*chosen);
    const auto companionFile = pair.stage(fingerprint::companionFileName(*chosen));
    if (bio_.search.NBioAPI_SaveIndexSearchDBToFile(utf16Path(engineFile.string()).c_str()) != NBioAPIERROR_NONE) {
        messages_.showMessage("Save db failed !");
        return;
    }
    pair.write(companionFile, fingerprint::companionFileText(rows));
    pair.commit();
    messages_.showMessage("Save IndexSearchDB to file success !!");
}

void TMainFrm::BtnLoadFileDBClick()
{
    if (!messages_.askYesNo("If you load database from file, existing memory database will be cleared!\r"
                            "Are you sure you want to load database?"))
        return;
    configureIsdbDialog(*OpenDialog1);
    const auto chosen = messages_.runFileDialog(*OpenDialog1);
    if (!chosen || chosen->empty())
        return;
    bio_.search.NBioAPI_ClearIndexSearchDB();
    LVUsers->setRowCount(0);
    const std::u16string path = utf16Path(*chosen);
    if (bio_.search.NBioAPI_LoadIndexSearchDBFromFile(path.c_str()) != NBioAPIERROR_NONE) {
        messages_.showMessage("Load db failed !");
        return;
    }
    LVUsers->setRowCount(0);
    LVCandidate->setRowCount(0);
    for (const QStringList& fields : fingerprint::readCompanionFile(fingerprint::companionFileName(*chosen), codePage_))
        appendListRow(*LVUsers, fields.mid(0, 3));
}

}  // namespace ridgemark::shell
