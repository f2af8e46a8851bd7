#pragma once

#include "biometric/BiometricLibrary.h"
#include "database/ConnectionParams.h"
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

    // The database connection's parameter list.
    database::ConnectionParams Database1Params;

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
    void showVersionInCaption();

    std::size_t commandLineWordCount() const { return env_.words.size(); }
    const std::string& commandLineWord(std::size_t number) const;  // from 1; "" when missing

    AppEnvironment env_;
    platform::Messages& messages_;
    platform::CodePage codePage_;
    platform::SystemFolders systemFolders_;
    biometric::BiometricLibrary bio_;
};

// The version text appended to the caption: " - BSP Version : v" and major + minor / 10000
// with four decimals, written with the given decimal separator.
std::string bspVersionCaption(std::uint32_t major, std::uint32_t minor, char32_t decimalPoint);

}  // namespace ridgemark::shell
