// The batch jobs that the office system starts with command-line words: INSERE enrols a
// client's finger unless it is already stored, PROCURA finds the client a finger belongs to.

#include "shell/Main.h"

#include "database/DatabaseLocation.h"
#include "database/TemplateScan.h"
#include "platform/AtomicFile.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"
#include "platform/FileIdentity.h"
#include "platform/TerminationSignals.h"
#include "progress/Progress.h"
#include "shell/JobRun.h"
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
// How long a match waits for the reading thread to stop before the run ends without it.
constexpr std::chrono::seconds kReaderStopWait{2};
// How long a match scanned by the desk's copy goes on reading the identities of the rows after
// it (not their templates), so that what the office erased leaves the desk: at 100 Mbit/s,
// the identities of about a million rows.
constexpr std::chrono::seconds kRestOfTheIdentities{10};

// What the outcome says of a fingerprint stored under a code that clientes does not hold.
constexpr char kNotInTheRegister[] = "not-in-clientes";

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

}  // namespace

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

void TMainFrm::processa_parametros()
{
    if (env_.words.job() == Job::Insere)
        enrollFromCommandLine();
    else if (env_.words.job() == Job::Procura)
        searchFromCommandLine();
}

void TMainFrm::enrollFromCommandLine()
{
    EdtUserID->setText(QString::fromStdString(textOfWord(env_.words.clientCode())));
    const std::string nameFilter = textOfWord(env_.words.nameFilter());
    const EnrolmentFiles files{env_.words.resultFile(), env_.words.imageFile(),
                               systemFolders_.GetWindowsFolder() / "temp" / "teste2.bmp"};
    const std::int32_t fingerCode = prepareEnrolment(files);
    const std::string enrolled = enrolTheFinger(files, fingerCode);
    if (enrolled.empty()) {
        platform::UninterruptibleSection writing;
        writeResultFile(files.result, ULTIMA_MSG_FALHA_CADASTRAMENTO);
        setBatchOutcome(BatchOutcome::Kind::EnrolmentFailed, ULTIMA_MSG_FALHA_CADASTRAMENTO, true);
        return;
    }
    const std::string jpeg = writeTheFingerImage(files);

    if (!openDatabaseForJob())
        return;
    FDTransaction1.start({.lockWait = std::chrono::seconds(env_.settings.lockTimeoutSeconds),
                          .protectedWrite = {kStoredFingerprintsTable}});
    openScanQuery(nameFilter);
    ScanProgress progress(this);
    startProgressDisplay("Verificando Digital nos cadastros");
    if (refuseADuplicate(enrolled, progress))
        return;
    storeTheFinger(enrolled, files.image, jpeg, progress);
}

std::int32_t TMainFrm::prepareEnrolment(const EnrolmentFiles& files)
{
    claimOutputs({{files.result, FilePurpose::ResultFile},
                  {files.image, FilePurpose::ImageFile},
                  {files.temporaryBitmap, FilePurpose::TemporaryBitmap}});
    platform::removeLeftover(files.result);
    platform::removeLeftover(files.temporaryBitmap);
    const std::int32_t fingerCode =
        wholeNumberWord(textOfWord(env_.words.fingerCode()), "the finger code, word 3 of INSERE");
    // Nobody is asked for a finger whose result or picture would have nowhere to go.
    refuseMissingFolder(files.result);
    refuseMissingFolder(files.image);
    refuseReplacingAnythingButAJpeg(files.image);
    // A run killed while it put a new picture in place left it beside the image path.
    platform::removeKilledWritersLeftovers(files.image, "\xFF\xD8\xFF");
    return fingerCode;
}

std::string TMainFrm::enrolTheFinger(const EnrolmentFiles& files, std::int32_t fingerCode)
{
    std::string exported;
    std::string enrolled;
    try {
        EnrollFinger(exported, EdtUserID->text().toStdString(), false, false, files.temporaryBitmap, fingerCode,
                     enrolled);
    } catch (const platform::ConvertError& error) {
        // Enrolment takes the user ID as a whole number once the finger is taken.
        throw platform::Explained<platform::ConvertError>(error.what(), "that is the client code, word 2 of INSERE, "
                                                                        "which must be a whole number");
    }
    return enrolled;
}

std::string TMainFrm::writeTheFingerImage(const EnrolmentFiles& files)
{
    // The bitmap as the enrolment wrote it, from memory: another run of the same user may
    // replace or delete the file under the same name at any moment, and neither the JPEG nor
    // the stored image may then be another finger's. The JPEG's bytes are kept for the row.
    QImage finger;
    const std::string& bitmap = exportedFingerImage_;
    if (!finger.loadFromData(reinterpret_cast<const uchar*>(bitmap.data()), static_cast<int>(bitmap.size())))
        throw platform::InOutError("Cannot read the finger image \"" + files.temporaryBitmap.string() + "\".");
    Image1->setPicture(finger);
    const std::string jpeg = encodeJpeg(Image1->picture(), kJpegQuality);
    platform::writeFileAtomically(files.image, jpeg);
    return jpeg;
}

bool TMainFrm::refuseADuplicate(const std::string& enrolled, ScanProgress& progress)
{
    const auto tellDuplicate = [this](const std::string& client) {
        messages_.showMessage("Digital já encontrada no cadastro de código " + ZeroPad(client, kClientCodeWidth)
                              + ". Procedimento abortado.");
    };
    // Nothing will be stored once a stored finger matches: that answer stands.
    const auto settleDuplicate = [this](const std::string& client) {
        setBatchOutcome(BatchOutcome::Kind::Duplicate, client, true);
    };
    const auto duplicate = firstMatchingClient(enrolled, settleDuplicate, tellDuplicate);
    if (!duplicate)
        return false;
    // Nothing was written: the other desks need not wait while the person reads.
    try {
        FDTransaction1.rollback();
    } catch (const std::exception&) {
        // A transaction that cannot be rolled back here ends with its attachment.
    }
    tellDuplicate(*duplicate);
    progress.closeAndFree();
    closeAfterSettledOutcome();
    keepTheDeskCopy();
    return true;
}

void TMainFrm::storeTheFinger(const std::string& enrolled, const fs::path& imageFile, const std::string& jpeg,
                              ScanProgress& progress)
{
    QueCon.close();
    // The image the run encoded, unless the file has gone meanwhile: the stored picture is
    // this finger's whatever was put in the file's place.
    const bool withImage = fileExists(imageFile);
    // The client code that the enrolment took as a whole number.
    const std::int32_t clientCode =
        wholeNumberWord(textOfWord(env_.words.clientCode()), "the client code, word 2 of INSERE");
    const bool registeredClient = clientIsInTheRegister(clientCode);
    QueCon.setSql(insertStatement(withImage));
    QueCon.paramByName("MATRICULA").setInteger(clientCode);
    QueCon.paramByName("ARQUIVO").setAnsiText(enrolled);
    if (withImage)
        QueCon.paramByName("IMAGEM").setBlob(jpeg);
    QueCon.execute();
    progress.closeAndFree();

    // The row is in the enrolment's own transaction: one that ended by now would have taken
    // the row with it, and a success said then would be false.
    if (!FDTransaction1.active())
        throw database::DatabaseError("the enrolment's transaction ended before its row was committed");
    {
        // A server that never answers would hold a signal for ever: it waits a few seconds.
        platform::UninterruptibleSection committing = env_.run.commitSection();
        FDTransaction1.commit();
        setBatchOutcome(BatchOutcome::Kind::Stored, registeredClient ? std::string() : kNotInTheRegister, true);
    }
    if (!registeredClient)
        messages_.explain("client " + std::to_string(clientCode) + " is not in clientes: its fingerprint is stored, "
                          "but no search and no check for duplicates sees it until the client's row is there");
    // The second commit, through the connection, after the transaction's own: any error of it
    // is ignored, as the row is committed by then.
    try {
        Database1.commit();
    } catch (const std::exception&) {
    }
    closeAfterSettledOutcome();
    keepTheDeskCopy();
    messages_.showMessage("Digital cadastrada com sucesso");
}

void TMainFrm::searchFromCommandLine()
{
    const std::string nameFilter = textOfWord(env_.words.nameFilter());
    const fs::path resultFile = env_.words.resultFile();
    claimOutputs({{resultFile, FilePurpose::ResultFile}});
    platform::removeLeftover(resultFile);
    refuseMissingFolder(resultFile);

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
    // The answer is known at the match: it is written before anything waits for the database.
    const auto settleFound = [&](const std::string& client) {
        progress.closeAndFree();
        platform::UninterruptibleSection writing;
        writeResultFile(resultFile, client);
        setBatchOutcome(BatchOutcome::Kind::Found, client, true);
    };
    if (firstMatchingClient(captured, settleFound, {})) {
        closeAfterSettledOutcome();
        keepTheDeskCopy();
        return;
    }
    QueCon.close();
    setBatchOutcome(BatchOutcome::Kind::NotFound);
    messages_.showMessage("Digital não encontrada.");
    progress.closeAndFree();
    Database1.close();
    keepTheDeskCopy();
}

std::string TMainFrm::textOfWord(const std::string& word) const
{
    return platform::IsUtf8(word) ? word : codePage_.fromAnsi(word);
}

void TMainFrm::claimOutputs(const std::vector<std::pair<fs::path, FilePurpose>>& outputs) const
{
    // All are claimed before any is judged: no two outputs of the job may be one file either.
    for (const auto& [output, purpose] : outputs)
        env_.run.claim(output, purpose);
    for (const auto& [output, purpose] : outputs)
        env_.run.refuseAsOutput(output, purpose);
}

void TMainFrm::refuseMissingFolder(const fs::path& file) const
{
    if (file.empty() || !file.has_parent_path())
        return;
    const fs::path folder = file.parent_path();
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::is_directory(status))
        return;
    throw platform::InOutError("Cannot create file \"" + file.string() + "\". Its folder \"" + folder.string() + "\" "
                               + (fs::exists(status) ? "is not a folder." : "does not exist."));
}

void TMainFrm::refuseReplacingAnythingButAJpeg(const fs::path& image) const
{
    // An earlier run's picture is a JPEG; anything else there is someone's file that a call
    // with shifted words (a name filter with an unquoted blank) would destroy.
    const std::string leading = platform::leadingBytes(image, 3);
    if (!leading.empty() && leading != "\xFF\xD8\xFF")
        throw platform::InOutError("Cannot create file \"" + image.string() + "\". It holds something other than a "
                                   "JPEG picture, which the enrolment would replace; nothing was done.");
}

std::int32_t TMainFrm::wholeNumberWord(const std::string& word, const std::string& what) const
{
    try {
        return platform::StrToInt(word);
    } catch (const platform::ConvertError& error) {
        throw platform::Explained<platform::ConvertError>(error.what(), "that is " + what + ", which must be a "
                                                                            "whole number");
    }
}

bool TMainFrm::clientIsInTheRegister(std::int32_t clientCode)
{
    // In the enrolment's own transaction, the snapshot its scan read.
    database::Query lookup("ClientLookup", Database1);
    lookup.setSql("select count(*) from clientes where codigo = :CODIGO");
    lookup.paramByName("CODIGO").setInteger(clientCode);
    lookup.open();
    const bool found = !lookup.eof() && lookup.fieldByName("COUNT").asText() != "0";
    lookup.close();
    return found;
}

void TMainFrm::setBatchOutcome(BatchOutcome::Kind kind, std::string detail, bool settled)
{
    env_.run.record({kind, std::move(detail), settled});
}

void TMainFrm::closeAfterSettledOutcome()
{
    try {
        QueCon.close();
    } catch (const std::exception&) {
        // A reading transaction that cannot end changes nothing that was read.
    }
    try {
        Database1.close();
    } catch (const std::exception&) {
    }
}

void TMainFrm::letGoOfTheDatabaseAfterAnError() noexcept
{
    try {
        if (scan_ && !scan_->stopWithin(kReaderStopWait))
            return;
    } catch (const std::exception&) {
        return;  // the reading could not be told to stop: it may still be using the connection
    }
    closeAfterSettledOutcome();
}

bool TMainFrm::openDatabaseForJob()
{
    try {
        Database1.open();
    } catch (const std::exception& error) {
        setBatchOutcome(BatchOutcome::Kind::DatabaseUnavailable, error.what());
        messages_.showMessage(std::string("Erro ao abrir base de dados para gravar digital.\r\r") + error.what());
        messages_.explain(whereTheDatabaseWasLookedFor(&error));
        return false;
    }
    return true;
}

void TMainFrm::openScanQuery(const std::string& nameFilter)
{
    // A stored template is compared as the bytes it is: one that the code page cannot hold
    // matches nothing instead of stopping every scan.
    scan_.reset();
    scan_ = std::make_unique<database::TemplateScan>(Database1, QueCon, nameFilter, env_.settings.deskCopyFolder);
    for (const std::string& notice : scan_->notices())
        messages_.explain(notice);
}

void TMainFrm::keepTheDeskCopy()
{
    if (const auto failure = scan_->keepWhatWasRead())
        messages_.explain("the desk could not keep its copy of the templates (the next search reads them from the "
                          "server again): " + *failure);
}

void TMainFrm::startProgressDisplay(const std::optional<std::string>& heading)
{
    if (heading)
        fProgress->myLabel3D1->SetCaption(QString::fromStdString(*heading));
    const long long total = scan_->recordCount();
    fProgress->pb1->SetMax(static_cast<double>(total));
    fProgress->pb1->SetPosition(0);
    scanTotalText_ = QStringLiteral("/") + QString::number(total);
    fProgress->cyLabel1->SetCaption(QStringLiteral("0") + scanTotalText_);
    fProgress->show();
    messages_.processPendingMessages();
}

std::optional<std::string> TMainFrm::firstMatchingClient(const std::string& fingerTemplate,
                                                         const std::function<void(const std::string&)>& settle,
                                                         const std::function<void(const std::string&)>& tellWhileHeld)
{
    // The rows are read on a thread of their own while the ones before them are compared
    // here (or come from the desk's copy): the library is only ever called from this thread.
    database::TemplateScan& rows = *scan_;
    std::string stored;  // zero-terminated for the library; its buffer serves every row
    for (const database::TemplateScan::Row* row = rows.next(); row;) {
        stored.assign(row->stored);
        if (MatchTemplates(fingerTemplate, stored)) {
            std::string client = Database1.codePage().fromAnsi(row->code);
            settle(client);
            // The reading thread stops between rows, unless the database holds it in a fetch
            // (a server that stopped answering): the settled answer does not wait for that.
            if (!rows.stopAtMatchWithin(kRestOfTheIdentities, kReaderStopWait)) {
                if (tellWhileHeld)
                    tellWhileHeld(client);
                env_.run.endAtOnce();
            }
            rows.stop();
            return client;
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
