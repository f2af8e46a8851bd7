#pragma once

#include "biometric/BiometricLibrary.h"
#include "database/Connection.h"
#include "database/DriverLink.h"
#include "database/Query.h"
#include "database/Transaction.h"
#include "shell/AppEnvironment.h"
#include "platform/CodePage.h"
#include "platform/SystemFolders.h"

#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ridgemark::shell {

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

    // Controls, named as the window's design names them.
    QLabel* lblCallback = nullptr;
    QLineEdit* EdtUserID = nullptr;
    QPushButton* BtnCancel = nullptr;

    // The office system's database: the driver link that names the Firebird client library,
    // the connection (named "SISTEMA"; closed until a batch job opens it), its transaction
    // and the query of the batch jobs.
    database::DriverLink FDPhysIBDriverLink1;
    database::Connection Database1;
    database::Transaction FDTransaction1;
    database::Query QueCon;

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

    biometric::BiometricLibrary& biometricLibrary() { return bio_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void BtnCancelClick();

private:
    void createControls();
    void FormCreate();
    void FormClose();
    void ConfigureDatabase();
    void connectDatabaseEvents();
    void showVersionInCaption();

    std::size_t commandLineWordCount() const { return env_.words.size(); }
    const std::string& commandLineWord(std::size_t number) const;  // from 1; "" when missing

    AppEnvironment env_;
    platform::Messages& messages_;
    platform::CodePage codePage_;
    platform::SystemFolders systemFolders_;
    biometric::BiometricLibrary bio_;
};

// How many times Database1Recover lets a lost connection be attached anew (waiting 0, 0.5
// and 1 s before the attempts) before the command's error is reported.
inline constexpr int kDatabaseReconnectAttempts = 3;

// The version text appended to the caption: " - BSP Version : v" and major + minor / 10000
// with four decimals, written with the given decimal separator.
std::string bspVersionCaption(std::uint32_t major, std::uint32_t minor, char32_t decimalPoint);

}  // namespace ridgemark::shell
