// The workbench commands on the search engine's database: register a finger, remove one
// sample, clear, save to a file pair and load it back.

#include "shell/Main.h"

#include "fingerprint/CompanionFile.h"
#include "platform/AtomicFile.h"
#include "platform/Conversions.h"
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
    key.ID = static_cast<std::uint32_t>(cellNumber(*LVUsers, row, 0));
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
    // is written.
    std::vector<fingerprint::CompanionRow> rows;
    for (int row = 0; row < LVUsers->rowCount(); ++row)
        rows.push_back({cellNumber(*LVUsers, row, 0), cellNumber(*LVUsers, row, 1), cellNumber(*LVUsers, row, 2)});
    const std::u16string path = utf16Path(*chosen);
    if (bio_.search.NBioAPI_SaveIndexSearchDBToFile(path.c_str()) != NBioAPIERROR_NONE) {
        messages_.showMessage("Save db failed !");
        return;
    }
    platform::writeFileAtomically(fingerprint::companionFileName(*chosen), fingerprint::companionFileText(rows));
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
