// The batch jobs that the office system starts with command-line words: INSERE enrols a
// client's finger unless it is already stored, PROCURA finds the client a finger belongs to.

#include "shell/Main.h"

#include "database/DatabaseLocation.h"
#include "database/ReadAhead.h"
#include "database/ScanStatement.h"
#include "platform/AtomicFile.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"
#include "platform/TerminationSignals.h"
#include "progress/Progress.h"
#include "shell/ImageBox.h"
#include "shell/JpegEncoder.h"
#include "shell/ZeroPad.h"

#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace ridgemark::shell {

namespace fs = std::filesystem;
using progress::fProgress;
using progress::TfProgress;

namespace {

constexpr int kJpegQuality = 90;
constexpr std::size_t kClientCodeWidth = 6;
// Window messages are processed after this many stored fingerprints without a match, so
// the progress window stays painted without slowing the comparisons.
constexpr long long kRowsBetweenMessages = 30;

// The table an enrolment keeps for its own writing from before its scan to its commit, so
// that two desks enrolling at once never both store fingers that match each other: the
// second waits and then compares against the first's row.
constexpr char kStoredFingerprintsTable[] = "TB_BIOMETRICA3";

bool fileExists(const fs::path& file)
{
    std::error_code ignored;
    return !file.empty() && fs::is_regular_file(file, ignored);
}

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::InOutError("Cannot read the finger image \"" + file.string() + "\".");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string insertStatement(bool withImage)
{
    return withImage ? "insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL, BIOMETRICA_IMAGEM) "
                       "values (:MATRICULA, :ARQUIVO, :IMAGEM)"
                     : "insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (:MATRICULA, :ARQUIVO)";
}

// The progress window of one scan: created owned by the main window and kept in fProgress;
// closed and freed when the scan ends, and on every way out of it.
class ScanProgress {
public:
    explicit ScanProgress(QWidget* owner) { fProgress = new TfProgress(owner); }
    ~ScanProgress() { closeAndFree(); }
    ScanProgress(const ScanProgress&) = delete;
    ScanProgress& operator=(const ScanProgress&) = delete;

    void closeAndFree()
    {
        if (TfProgress* window = fProgress) {
            window->close();
            delete window;  // empties fProgress
        }
    }
};

}  // namespace

void TMainFrm::processa_parametros()
{
    const std::string command = platform::UpperCaseAscii(commandLineWord(1));
    if (command == "INSERE")
        enrollFromCommandLine();
    else if (command == "PROCURA")
        searchFromCommandLine();
}

void TMainFrm::enrollFromCommandLine()
{
    EdtUserID->setText(QString::fromStdString(commandLineText(2)));
    const std::string fingerCodeText = commandLineText(3);
    const std::string nameFilter = commandLineText(4);
    const fs::path resultFile = commandLinePath(5);
    const fs::path imageFile = commandLinePath(6);
    const fs::path temporaryBitmap = systemFolders_.GetWindowsFolder() / "temp" / "teste2.bmp";
    refuseClashingPaths({{resultFile, "result file"}, {imageFile, "image file"}, {temporaryBitmap, "temporary bitmap"}});
    platform::removeLeftover(resultFile);
    platform::removeLeftover(temporaryBitmap);
    const std::int32_t fingerCode = platform::StrToInt(fingerCodeText);

    std::string exported;
    std::string enrolled;
    EnrollFinger(exported, EdtUserID->text().toStdString(), false, false, temporaryBitmap, fingerCode, enrolled);
    if (enrolled.empty()) {
        platform::UninterruptibleSection writing;
        writeResultFile(resultFile, ULTIMA_MSG_FALHA_CADASTRAMENTO);
        setBatchOutcome(BatchOutcome::Kind::EnrolmentFailed, ULTIMA_MSG_FALHA_CADASTRAMENTO, true);
        return;
    }

    QImage finger;
    const std::string bitmap = fileBytes(temporaryBitmap);
    if (!finger.loadFromData(reinterpret_cast<const uchar*>(bitmap.data()), static_cast<int>(bitmap.size())))
        throw platform::InOutError("Cannot read the finger image \"" + temporaryBitmap.string() + "\".");
    Image1->setPicture(finger);
    platform::writeFileAtomically(imageFile, encodeJpeg(Image1->picture(), kJpegQuality));

    if (!openDatabaseForJob())
        return;
    FDTransaction1.start({.lockWait = std::chrono::seconds(env_.settings.lockTimeoutSeconds),
                          .protectedWrite = {kStoredFingerprintsTable}});
    openScanQuery(nameFilter);
    ScanProgress progress(this);
    startProgressDisplay("Verificando Digital nos cadastros");
    if (const auto duplicate = firstMatchingClient(enrolled)) {
        // Nothing was written: the other desks need not wait while the person reads.
        FDTransaction1.rollback();
        setBatchOutcome(BatchOutcome::Kind::Duplicate, *duplicate);
        messages_.showMessage("Digital já encontrada no cadastro de código " + ZeroPad(*duplicate, kClientCodeWidth)
                              + ". Procedimento abortado.");
        progress.closeAndFree();
        QueCon.close();
        Database1.close();
        return;
    }

    QueCon.close();
    const bool withImage = fileExists(imageFile);
    QueCon.setSql(insertStatement(withImage));
    QueCon.paramByName("MATRICULA").setInteger(platform::StrToInt(commandLineText(2)));
    QueCon.paramByName("ARQUIVO").setAnsiText(enrolled);
    if (withImage)
        QueCon.paramByName("IMAGEM").loadBlobFromFile(imageFile);
    QueCon.execute();
    progress.closeAndFree();

    if (FDTransaction1.active()) {
        platform::UninterruptibleSection committing;
        FDTransaction1.commit();
        setBatchOutcome(BatchOutcome::Kind::Stored, {}, true);
    }
    try {
        Database1.commit();
    } catch (const std::exception&) {
        // The row is committed; whatever a second commit says changes nothing.
    }
    Database1.close();
    messages_.showMessage("Digital cadastrada com sucesso");
}

void TMainFrm::searchFromCommandLine()
{
    const std::string nameFilter = commandLineText(2);
    const fs::path resultFile = commandLinePath(3);
    refuseClashingPaths({{resultFile, "result file"}});
    platform::removeLeftover(resultFile);

    std::string captured;
    CaptureFinger(captured, "", true);
    if (captured.empty()) {
        setBatchOutcome(BatchOutcome::Kind::CaptureFailed);
        return;
    }

    if (!openDatabaseForJob())
        return;
    openScanQuery(nameFilter);
    ScanProgress progress(this);
    startProgressDisplay(std::nullopt);
    if (const auto client = firstMatchingClient(captured)) {
        progress.closeAndFree();
        {
            platform::UninterruptibleSection writing;
            writeResultFile(resultFile, *client);
            setBatchOutcome(BatchOutcome::Kind::Found, *client, true);
        }
        QueCon.close();
        Database1.close();
        return;
    }
    QueCon.close();
    setBatchOutcome(BatchOutcome::Kind::NotFound);
    messages_.showMessage("Digital não encontrada.");
    progress.closeAndFree();
    Database1.close();
}

std::string TMainFrm::commandLineText(std::size_t number) const
{
    const std::string& word = commandLineWord(number);
    return platform::IsUtf8(word) ? word : codePage_.fromAnsi(word);
}

void TMainFrm::refuseClashingPaths(const std::vector<std::pair<fs::path, std::string>>& paths) const
{
    const fs::path database = database::databaseFileOf(Database1.params().value("Database"));
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        if (platform::namesSameFile(path->first, database))
            throw platform::InOutError("The " + path->second + " \"" + path->first.string()
                                       + "\" is the database file; nothing was done.");
        for (auto other = std::next(path); other != paths.end(); ++other)
            if (platform::namesSameFile(path->first, other->first))
                throw platform::InOutError("The " + path->second + " \"" + path->first.string() + "\" is the "
                                           + other->second + "; nothing was done.");
    }
}

void TMainFrm::setBatchOutcome(BatchOutcome::Kind kind, std::string detail, bool settled)
{
    platform::UninterruptibleSection changing;
    batchOutcome_ = {kind, std::move(detail), settled};
}

bool TMainFrm::openDatabaseForJob()
{
    try {
        Database1.open();
    } catch (const std::exception& error) {
        setBatchOutcome(BatchOutcome::Kind::DatabaseUnavailable, error.what());
        messages_.showMessage(std::string("Erro ao abrir base de dados para gravar digital.\r\r") + error.what());
        return false;
    }
    return true;
}

void TMainFrm::openScanQuery(const std::string& nameFilter)
{
    const bool filtered = database::nameFilterInForce(nameFilter);
    // A stored template is compared as the bytes it is: one that the code page cannot hold
    // matches nothing instead of stopping every scan.
    QueCon.setTextAsStoredBytes(true);
    QueCon.setSql(database::scanStatement(filtered));
    if (filtered)
        QueCon.paramByName("NOME").setText(database::nameFilterPattern(nameFilter));
    QueCon.open();
}

void TMainFrm::startProgressDisplay(const std::optional<std::string>& heading)
{
    if (heading)
        fProgress->myLabel3D1->SetCaption(QString::fromStdString(*heading));
    const long long total = QueCon.recordCount();
    fProgress->pb1->SetMax(static_cast<double>(total));
    fProgress->pb1->SetPosition(0);
    scanTotalText_ = QStringLiteral("/") + QString::number(total);
    fProgress->cyLabel1->SetCaption(QStringLiteral("0") + scanTotalText_);
    fProgress->show();
    messages_.processPendingMessages();
}

std::optional<std::string> TMainFrm::firstMatchingClient(const std::string& fingerTemplate)
{
    const database::Field& storedCode = QueCon.fieldByName("biometrica_matricula");
    const database::Field& storedTemplate = QueCon.fieldByName("digital");
    // The rows are read on a thread of their own while the ones before them are compared
    // here: the library is only ever called from this thread.
    database::ReadAhead rows(QueCon, {&storedCode, &storedTemplate});
    std::string stored;  // zero-terminated for the library; its buffer serves every row
    for (const database::ReadAhead::Row* row = rows.next(); row;) {
        stored.assign((*row)[1]);
        if (MatchTemplates(fingerTemplate, stored)) {
            rows.stop();
            return Database1.codePage().fromAnsi((*row)[0]);
        }
        // The next row first, as the query moves before the gauge does: a reading error
        // leaves the gauge on the rows before it.
        row = rows.next();
        advanceScan();
    }
    return std::nullopt;
}

void TMainFrm::advanceScan()
{
    fProgress->pb1->StepIt();
    const auto position = static_cast<long long>(fProgress->pb1->Position());
    fProgress->cyLabel1->SetCaption(QString::number(position) + scanTotalText_);
    if (position % kRowsBetweenMessages == 0)
        messages_.processPendingMessages();
}

void TMainFrm::writeResultFile(const fs::path& file, const std::string& line)
{
    platform::writeFileAtomically(file, codePage_.toAnsi(line) + "\r\n");
}

}  // namespace ridgemark::shell
