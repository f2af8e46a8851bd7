#pragma once

#include "biometric/BiometricLibrary.h"
#include "database/Connection.h"
#include "database/DriverLink.h"
#include "database/Query.h"
#include "database/TemplateScan.h"
#include "database/Transaction.h"
#include "platform/CodePage.h"
#include "platform/SystemFolders.h"
#include "shell/AppEnvironment.h"
#include "shell/BatchOutcome.h"
#include "shell/RunFiles.h"

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace ridgemark::shell {

class ImageBox;
class ScanProgress;

// The main window: the workbench of a run without command-line words, and the hidden
// carrier of the batch jobs otherwise. Its methods are spread over shell/ (creation,
// closing, layout, batch jobs, database set-up) and fingerprint/ (the fingerprint work).
class TMainFrm : public QWidget {
    Q_OBJECT

public:
    // Creates the controls, then runs FormCreate; an error that escapes FormCreate is
    // reported and leaves the rest of the creation undone, but the window exists.
    explicit TMainFrm(const AppEnvironment& environment);
    ~TMainFrm() override;

    // The batch job of a run with command-line words.
    void processa_parametros();
    // The line that says what to mend after an error that ended the job (its own
    // explanation; for a database that refused the user a right, which user, which
    // database and the grants); empty when there is nothing to add.
    std::string explanationOf(const std::exception& error) const;
    // Where the database was looked for, for whoever must mend a location that does not open:
    // SYS_INFO.INI's value, how it was taken (a file, a server, an alias of which alias file),
    // and the user, after the job that needed it; what to check when the error (the opening's)
    // is the server refusing the login, and when the location is a Windows path.
    std::string whereTheDatabaseWasLookedFor(const std::exception* error = nullptr) const;
    // After a batch job that an error ended: stops a scan that is still reading (its reading
    // thread owns the connection until then), then closes the database. A reading that the
    // server holds in a fetch keeps the connection: the end of the process lets go of it.
    void letGoOfTheDatabaseAfterAnError() noexcept;

    // Enrols one finger through the library's enrolment window: the template goes to the
    // search engine under the user ID (in a run with fewer than two command-line words, or
    // when listing), is returned as text (exportedTemplate and returnedTemplate; the latter
    // is empty exactly when enrolment failed) and logged to leitura.txt in an interactive
    // run; the finger image goes to imagePath when one is given. When the text or the log
    // line cannot be had, the samples leave the engine again. The outcome text is left in
    // ULTIMA_MSG_FALHA_CADASTRAMENTO and shown when showOutcome is set.
    void EnrollFinger(std::string& exportedTemplate, const std::string& userId, bool listSamples, bool showOutcome,
                      const std::filesystem::path& imagePath, std::int32_t fingerCode, std::string& returnedTemplate);
    // Captures one finger as a text template and, given a reference template, compares the
    // two; true only when they are the same finger. With inLibraryWindow false the library
    // draws the finger into staticFpWnd while Label3 asks for it.
    bool CaptureFinger(std::string& capturedTemplate, const std::string& referenceTemplate, bool inLibraryWindow);
    // True exactly when the library compares the two text templates and finds one finger.
    bool MatchTemplates(const std::string& processedTemplate, const std::string& storedTemplate);
    // Captures one finger into staticFpWnd and asks the search engine whose it is; true
    // with the matching sample's user, finger and sample numbers when found (they are left
    // alone otherwise). With a non-blank image path the panel's picture is written there.
    bool IdentifyFinger(const std::string& imagePath, std::uint32_t& userId, int& fingerNumber, int& sampleNumber);
    // Writes what the finger panel shows: as a bitmap when the upper-cased path contains
    // ".BMP", else as JPEG when it contains "JPG", else not at all.
    void SaveFingerImage(const std::string& path);
    // Adds a text template to the search engine under the user ID; with listing, its samples
    // go to LVUsers and EdtUserID moves on. True when the engine stored it.
    bool AddTemplateToSearchDB(const std::string& userId, const std::string& textTemplate, bool listing);

    // Handlers of the window's buttons.
    void BtnIdentifyClick();
    void BtnRegistorClick();
    void BtnRemoveDataClick();
    void BtnClearDBClick();
    void BtnSaveFileDBClick();
    void BtnLoadFileDBClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    // Controls, named as the window's design names them. Left column: registration, the
    // sample list and the database buttons.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EdtUserID = nullptr;
    QPushButton* BtnRegistor = nullptr;
    QTableWidget* LVUsers = nullptr;
    QProgressBar* ProgressDB = nullptr;
    QPushButton* BtnRemoveData = nullptr;
    QPushButton* BtnSaveFileDB = nullptr;
    QPushButton* BtnClearDB = nullptr;
    QPushButton* BtnLoadFileDB = nullptr;
    QPushButton* BtnCancel = nullptr;
    // Middle column: search, the candidate list and the image.
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* BtnIdentify = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblTime = nullptr;
    QProgressBar* progressIdentify = nullptr;
    QLabel* lblCallback = nullptr;
    QTableWidget* LVCandidate = nullptr;
    QLabel* Label4 = nullptr;
    QFrame* Bevel1 = nullptr;
    ImageBox* Image1 = nullptr;
    // Right column: the test commands and the finger panel.
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QFrame* staticFpWnd = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label5 = nullptr;
    // The workbench's file dialogs; a batch run has none.
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;

    // The office system's database: the driver link that names the Firebird client library,
    // the connection (named "SISTEMA"; closed until a batch job opens it), its transaction
    // and the query of the batch jobs.
    database::DriverLink FDPhysIBDriverLink1;
    database::Connection Database1;
    database::Transaction FDTransaction1;
    database::Query QueCon;
    // The batch job's scan on QueCon (see TemplateScan), with the desk's copy where it is kept.
    std::unique_ptr<database::TemplateScan> scan_;

    // The connection's event handlers. Database1Error turns a conflict between concurrent
    // changes into "conflito de alterações simultâneas, tente novamente." and rolls back;
    // Database1Recover retries a lost connection kDatabaseReconnectAttempts times;
    // Database1AfterCommit commits once more, ignoring any error.
    void Database1Error(database::Connection& sender, const database::DatabaseObject* initiator,
                        database::DatabaseError& error);
    void Database1Recover(database::Connection& sender, const database::DatabaseObject* initiator,
                          const database::DatabaseError& error, database::RecoverAction& action);
    void Database1AfterCommit(database::Connection& sender);

    // The database set-up's steps: the value of a key of a database alias ("" when none),
    // and where the Firebird client library is (sets FDPhysIBDriverLink1.VendorLib).
    std::string ReadServerSettings(const std::string& alias, const std::string& key);
    void LocateClientLibrary();

    // Template handles: the last capture or enrolment, and its audit image data.
    NBioAPI_FIR_HANDLE m_hFIR = 0;
    NBioAPI_FIR_HANDLE hAuditFIR = 0;
    // The image last exported by enrolment; Length not 0 = holds library memory.
    NBioAPI_EXPORT_AUDIT_DATA ExportAuditData{};
    // Where the image library writes the BMP made from an enrolment's image.
    std::vector<std::uint8_t> BmpBuffer;
    // The outcome of the last enrolment.
    std::string ULTIMA_MSG_FALHA_CADASTRAMENTO;

    biometric::BiometricLibrary& biometricLibrary() { return bio_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void BtnCancelClick();

private:
    void createControls();
    void connectHandlers();
    // Runs a handler as the window framework runs an event handler: an error that escapes
    // it goes to the standard error report and the window carries on.
    template <typename Handler>
    void runHandler(Handler handler);
    void refreshFingerprintCount();
    void advanceUserId();
    void FormCreate();
    void FormClose();
    void ConfigureDatabase();
    void connectDatabaseEvents();

    // The two batch jobs and their steps.
    void enrollFromCommandLine();
    void searchFromCommandLine();
    // The steps of an enrolment from the command line.
    struct EnrolmentFiles {
        std::filesystem::path result;
        std::filesystem::path image;
        std::filesystem::path temporaryBitmap;
    };
    // Claims the job's files and clears the earlier ones: the finger code, once its files are
    // known to have somewhere to go.
    std::int32_t prepareEnrolment(const EnrolmentFiles& files);
    // The enrolled template; empty when the enrolment failed.
    std::string enrolTheFinger(const EnrolmentFiles& files, std::int32_t fingerCode);
    // The enrolled finger's picture as a JPEG, written to the image path; its bytes.
    std::string writeTheFingerImage(const EnrolmentFiles& files);
    // Scans for the finger among the stored ones; true when one matched and the duplicate was
    // refused (and said).
    bool refuseADuplicate(const std::string& enrolled, ScanProgress& progress);
    // Inserts and commits the row, then says so.
    void storeTheFinger(const std::string& enrolled, const std::filesystem::path& imageFile, const std::string& jpeg,
                        ScanProgress& progress);
    // A word that is text (a client code, a name filter): UTF-8 as it is, otherwise taken to
    // be 8-bit text in the code page. A path word is used as the bytes it is.
    std::string textOfWord(const std::string& word) const;
    // Claims the job's outputs in its run's list of files, and ends the run with an error
    // before anything is deleted or written when one is the database file or another file the
    // run uses (however it is named), begins as a database or a program does, or two outputs
    // name one file.
    void claimOutputs(const std::vector<std::pair<std::filesystem::path, FilePurpose>>& outputs) const;
    // Ends the run with an error before the reader is used when the file's folder is not there.
    void refuseMissingFolder(const std::filesystem::path& file) const;
    // ... and when a file at the image path is not a picture an enrolment wrote there.
    void refuseReplacingAnythingButAJpeg(const std::filesystem::path& image) const;
    // A word of the command line as a whole number; the error says which word it is.
    std::int32_t wholeNumberWord(const std::string& word, const std::string& what) const;
    // Whether clientes holds the client; asked inside the enrolment's transaction.
    bool clientIsInTheRegister(std::int32_t clientCode);
    // Records how the job ended in its run; settled when what the office system reads is in
    // place.
    void setBatchOutcome(BatchOutcome::Kind kind, std::string detail = {}, bool settled = false);
    // Closes the query and the connection after the job's outcome is settled: whatever closing
    // says then changes nothing of it.
    void closeAfterSettledOutcome();
    // Opens the connection; when it cannot be opened, says so (and where the database was
    // looked for) and returns false.
    bool openDatabaseForJob();
    // Opens the scan over the stored fingerprints, with the name filter bound when in force.
    void openScanQuery(const std::string& nameFilter);
    // Puts what the scan read in the desk's copy; says why once when it cannot.
    void keepTheDeskCopy();
    // Shows the progress window of the scan (fProgress); a heading replaces the window's own.
    void startProgressDisplay(const std::optional<std::string>& heading);
    // Compares the finger with each stored fingerprint of the open scan, in its order, and
    // moves the progress display past each one that does not match. The client code of the
    // first that matches (as the database gives it as text), or nothing at the end of the
    // rows. The rows are read ahead on another thread; the query is left somewhere after
    // the matching row. The match is handed to `settle` at once, while the reading thread
    // may still wait for the database; should that thread not stop soon after, a batch run
    // tells the person through `tellWhileHeld` (when given) and ends with its settled outcome.
    std::optional<std::string> firstMatchingClient(const std::string& fingerTemplate,
                                                   const std::function<void(const std::string&)>& settle,
                                                   const std::function<void(const std::string&)>& tellWhileHeld);
    // Moves the progress display past a stored fingerprint that did not match.
    void advanceScan();
    // The result file: its one line in the code page, CR LF, written whole or not at all.
    void writeResultFile(const std::filesystem::path& file, const std::string& line);
    void showVersionInCaption();

    // Enrolment's steps after the reader is open, and its last step.
    void enrollWithOpenReader(std::string& exportedTemplate, const std::string& userId, bool listSamples,
                              bool showOutcome, const std::filesystem::path& imagePath, std::int32_t fingerCode,
                              std::string& returnedTemplate);
    void finishEnrollment();
    void setEnrollmentOutcome(const std::string& text, bool show);
    void listSamples(const SearchSampleInfo& samples);
    // Takes the samples of an added template out of the search engine again.
    void removeFromSearchEngine(const SearchSampleInfo& samples);
    void appendToEnrollmentLog(const std::string& textTemplate);
    void exportFingerImage(const std::filesystem::path& imagePath);
    // Copies the library's text of a template, releasing the library's copy; empty when
    // the export fails.
    std::string exportTextTemplate(NBioAPI_FIR_HANDLE fir);
    void closeReaderAfterFingerOperation();
    // Releases a template that the library holds and sets its handle to 0; nothing when 0.
    void releaseTemplate(NBioAPI_FIR_HANDLE& handle);
    // Opens the reader for a capture; when it cannot be opened, says so and returns false.
    bool openReaderForCapture();
    // One capture into m_hFIR (its image data into hAuditFIR): into the finger panel with
    // Label3 as prompt, or in the library's own window.
    NBioAPI_RETURN captureOneFinger(bool intoPanel);

    std::size_t commandLineWordCount() const { return env_.words.count(); }

    AppEnvironment env_;
    platform::Messages& messages_;
    platform::CodePage codePage_;
    platform::SystemFolders systemFolders_;
    biometric::BiometricLibrary bio_;
    QString scanTotalText_;  // "/" and the scan's row count
    // The bytes of the finger image that enrolment last wrote to its image file.
    std::string exportedFingerImage_;
    // The database value SYS_INFO.INI gave.
    std::string sysInfoValue_;
};

// How many times Database1Recover lets a lost connection be attached anew (waiting 0, 0.5
// and 1 s before the attempts) before the command's error is reported.
inline constexpr int kDatabaseReconnectAttempts = 3;

// Sets a file dialog up for the search engine's files: the filter "ISDB Files" (*.ISDB), the
// default extension ISDB, and a question before an existing file is overwritten.
void configureIsdbDialog(QFileDialog& dialog);

// The version text appended to the caption: " - BSP Version : v" and major + minor / 10000
// with four decimals, written with the given decimal separator.
std::string bspVersionCaption(std::uint32_t major, std::uint32_t minor, char32_t decimalPoint);

}  // namespace ridgemark::shell
