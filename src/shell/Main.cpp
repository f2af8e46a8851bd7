// The main window's creation and closing.

#include "shell/Main.h"

#include "shell/JobRun.h"

#include "platform/Errors.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <charconv>

namespace ridgemark::shell {

// Members are built in the order the header declares them: the driver link, the connection that
// takes it, then the transaction and query that take the connection. env_ is declared after all
// four, so their initialisers read the settings from the parameter; reading env_ there would use a
// member not yet constructed.
TMainFrm::TMainFrm(const AppEnvironment& environment)
    : FDPhysIBDriverLink1(environment.settings.clientLibrary),
      Database1("Database1", FDPhysIBDriverLink1, database::ConnectionParams::fromSettings(environment.settings),
                environment.settings.codePage),
      FDTransaction1("FDTransaction1", Database1),
      QueCon("QueCon", Database1),
      env_(environment),
      messages_(environment.messages),
      codePage_(environment.settings.codePage),
      systemFolders_(environment.settings.systemFolder)
{
    Database1.setConnectTimeout(std::chrono::seconds(environment.settings.connectTimeoutSeconds));
    connectDatabaseEvents();
    // Must precede FormCreate, which writes to lblCallback and extends the window title set here.
    createControls();
    try {
        FormCreate();
    } catch (const std::exception& error) {
        env_.run.noteCreationError(error.what());
        messages_.reportError(error.what());
        if (const std::string* explanation = platform::explanationOf(error))
            messages_.explain(*explanation);
    }
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::FormCreate()
{
    ConfigureDatabase();

    auto& modules = bio_.modules;
    modules.BSPHandle = 0;
    modules.missingFunctions.clear();
    modules.BSPLibHandle.unload();
    modules.ImgConvLibHandle.unload();
    m_hFIR = 0;
    lblCallback->setText(QString());

    modules.BSPLibHandle = platform::DynamicLibrary::loadByBareName("NBioBSP.dll", env_.programFolder);
    modules.ImgConvLibHandle = platform::DynamicLibrary::loadByBareName("NImgConv.dll", env_.programFolder);
    // Creation stops only when both libraries are missing; with either one loaded it goes on to
    // look up the functions.
    if (!modules.BSPLibHandle.isLoaded() && !modules.ImgConvLibHandle.isLoaded()) {
        const std::string failure = "LoadLibrary failed !!!";
        env_.run.noteCreationError(failure);
        messages_.showMessage(failure);
        messages_.explain(platform::sharedObjectName("NBioBSP.dll") + " and " + platform::sharedObjectName("NImgConv.dll")
                          + " were looked for in the program's folder " + env_.programFolder.string()
                          + " and on the system's library path (ld.so.conf, LD_LIBRARY_PATH): "
                          + modules.BSPLibHandle.loadError() + "; " + modules.ImgConvLibHandle.loadError());
        return;
    }

    bio_.bsp.LoadBSPFunctions();
    bio_.search.LoadIndexSearchFunctions();
    hAuditFIR = 0;
    bio_.bsp.NBioAPI_Init();
    if (bio_.search.NBioAPI_InitIndexSearchEngine() != NBioAPIERROR_NONE) {
        const std::string failure = "Failed to initailize NBioBSP !";
        env_.run.noteCreationError(failure);
        messages_.showMessage(failure);
        return;
    }
    // Reached only once the search engine has started, so after either early return the title
    // stays without a version.
    showVersionInCaption();
}

void TMainFrm::showVersionInCaption()
{
    if (bio_.bsp.NBioAPI_GetVersion() != NBioAPIERROR_NONE)
        return;
    const NBioAPI_VERSION& version = bio_.modules.BSPVersion;
    const QString decimalPoint = QLocale().decimalPoint();
    // A locale may give its decimal point as a string; only its first code point is used, and "."
    // when it is empty.
    const char32_t separator = decimalPoint.isEmpty() ? U'.' : decimalPoint.toUcs4().front();
    setWindowTitle(windowTitle() + QString::fromStdString(bspVersionCaption(version.Major, version.Minor, separator)));
}

std::string bspVersionCaption(std::uint32_t major, std::uint32_t minor, char32_t decimalPoint)
{
    // Major 5 and minor 2000 give 5 + 0.2, written as "5.2000", or "5,2000" with a comma as
    // separator.
    const double version = static_cast<double>(major) + static_cast<double>(minor) / 10000.0;
    char digits[64];
    // to_chars ignores the locale and writes ".", which is why the separator is replaced
    // afterwards. Two 32-bit numbers need far fewer than 64 characters here, so the result's error
    // code is not checked.
    const auto written = std::to_chars(digits, digits + sizeof digits, version, std::chars_format::fixed, 4);
    std::string number(digits, written.ptr);
    const auto point = number.find('.');
    if (point != std::string::npos)
        number.replace(point, 1, QString::fromUcs4(&decimalPoint, 1).toStdString());
    return " - BSP Version : v" + number;
}

void TMainFrm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

// close() sends the window a close event, so the button also ends in closeEvent and FormClose.
void TMainFrm::BtnCancelClick() { close(); }

void TMainFrm::FormClose()
{
    // Templates and image data belong to the library, so they are released before the engine and
    // the library are terminated, and the modules are unloaded last.
    auto& bsp = bio_.bsp;
    if (m_hFIR != 0)
        bsp.NBioAPI_FreeFIRHandle(m_hFIR);
    if (ExportAuditData.Length != 0)
        bsp.NBioAPI_FreeExportAuditData(&ExportAuditData);
    releaseTemplate(hAuditFIR);
    bio_.search.NBioAPI_TerminateIndexSearchEngine();
    bsp.NBioAPI_Terminate();

    // Nothing may call into the modules once they are gone.
    bsp.forgetFunctions();
    bio_.search.forgetFunctions();
    // releaseTemplate has already zeroed hAuditFIR; m_hFIR and ExportAuditData are cleared by
    // hand, so a second close finds nothing left to free.
    m_hFIR = 0;
    ExportAuditData = {};
    bio_.modules.BSPLibHandle.unload();
    bio_.modules.ImgConvLibHandle.unload();
}

}  // namespace ridgemark::shell
