// The batch jobs that the office system starts with command-line words: INSERE enrols a
// client's finger unless it is already stored, PROCURA finds the client a finger belongs to.

#include "shell/Main.h"

#include "database/ScanStatement.h"
#include "platform/AtomicFile.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "progress/Progress.h"
#include "shell/ImageBox.h"
#include "shell/JpegEncoder.h"
#include "shell/ZeroPad.h"

#include <QLineEdit>
#include <filesystem>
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

// Deletes a file left by an earlier run; a folder of that name is never touched.
void deleteIfExists(const fs::path& file)
{
    std::error_code ignored;
    if (!file.empty() && !fs::is_directory(fs::symlink_status(file, ignored)))
        fs::remove(file, ignored);
}

bool fileExists(const fs::path& file)
{
    std::error_code ignored;
    return !file.empty() && fs::is_regular_file(file, ignored);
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
    EdtUserID->setText(QString::fromStdString(commandLineWord(2)));
    const std::string fingerCodeText = commandLineWord(3);
    const std::string nameFilter = commandLineWord(4);
    const fs::path resultFile = commandLineWord(5);
    deleteIfExists(resultFile);
    const fs::path imageFile = commandLineWord(6);
    const fs::path temporaryBitmap = systemFolders_.GetWindowsFolder() / "temp" / "teste2.bmp";
    deleteIfExists(temporaryBitmap);
    const std::int32_t fingerCode = platform::StrToInt(fingerCodeText);

    std::string exported;
    std::string enrolled;
    EnrollFinger(exported, EdtUserID->text().toStdString(), false, false, temporaryBitmap, fingerCode, enrolled);
    if (enrolled.empty()) {
        writeResultFile(resultFile, ULTIMA_MSG_FALHA_CADASTRAMENTO);
        return;
    }

    QImage finger;
    if (!finger.load(QString::fromStdString(temporaryBitmap.string())))
        throw platform::InOutError("Cannot read the finger image \"" + temporaryBitmap.string() + "\".");
    Image1->setPicture(finger);
    platform::writeFileAtomically(imageFile, encodeJpeg(Image1->picture(), kJpegQuality));

    if (!openDatabaseForJob())
        return;
    openScanQuery(nameFilter);
    ScanProgress progress(this);
    startProgressDisplay("Verificando Digital nos cadastros");
    if (const auto duplicate = firstMatchingClient(enrolled)) {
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
    QueCon.paramByName("MATRICULA").setInteger(platform::StrToInt(commandLineWord(2)));
    QueCon.paramByName("ARQUIVO").setAnsiText(enrolled);
    if (withImage)
        QueCon.paramByName("IMAGEM").loadBlobFromFile(imageFile);
    QueCon.execute();
    progress.closeAndFree();

    if (FDTransaction1.active())
        FDTransaction1.commit();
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
    const std::string nameFilter = commandLineWord(2);
    const fs::path resultFile = commandLineWord(3);
    deleteIfExists(resultFile);

    std::string captured;
    CaptureFinger(captured, "", true);
    if (captured.empty())
        return;

    if (!openDatabaseForJob())
        return;
    openScanQuery(nameFilter);
    ScanProgress progress(this);
    startProgressDisplay(std::nullopt);
    if (const auto client = firstMatchingClient(captured)) {
        progress.closeAndFree();
        writeResultFile(resultFile, *client);
        QueCon.close();
        Database1.close();
        return;
    }
    QueCon.close();
    messages_.showMessage("Digital não encontrada.");
    progress.closeAndFree();
    Database1.close();
}

bool TMainFrm::openDatabaseForJob()
{
    try {
        Database1.open();
    } catch (const std::exception& error) {
        messages_.showMessage(std::string("Erro ao abrir base de dados para gravar digital.\r\r") + error.what());
        return false;
    }
    return true;
}

void TMainFrm::openScanQuery(const std::string& nameFilter)
{
    const bool filtered = database::nameFilterInForce(nameFilter);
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
    database::Field& storedCode = QueCon.fieldByName("biometrica_matricula");
    database::Field& storedTemplate = QueCon.fieldByName("digital");
    std::string stored;  // zero-terminated for the library; its buffer serves every row
    while (!QueCon.eof()) {
        stored.assign(storedTemplate.asAnsiText());
        if (MatchTemplates(fingerTemplate, stored))
            return storedCode.asText();
        advanceScan();
    }
    return std::nullopt;
}

void TMainFrm::advanceScan()
{
    QueCon.next();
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
