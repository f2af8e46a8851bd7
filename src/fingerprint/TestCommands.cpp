// The test commands of the workbench's right-hand column.

#include "shell/Main.h"

#include "biometric/TemplateInputs.h"
#include "fingerprint/ReferenceTemplate.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "shell/ListViewRows.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace ridgemark::shell {

namespace {

// A relative name, resolved against the current folder; enrolment appends its templates under the
// same name.
constexpr char kEnrollmentLog[] = "leitura.txt";
constexpr char kIdentifyImage[] = "C:\\WINDOWS\\TEMP\\TESTE.JPG";
constexpr char kEnrollImage[] = "c:\\windows\\temp\\teste2.bmp";
// FingerSlot turns this into slot 10 - 9 = 1, the one slot left enabled in the enrolment window.
constexpr std::int32_t kTestFingerCode = 9;
constexpr int kLinesBetweenProgress = 20;

}  // namespace

void TMainFrm::refreshFingerprintCount()
{
    std::uint32_t count = 0;
    // The count is in samples and the halving below drops a remainder, so 5 samples show as 2
    // fingers.
    bio_.search.NBioAPI_GetDataCountFromIndexSearchDB(&count);
    // Each enrolled finger is two samples in the engine.
    Label5->setText(QStringLiteral("Digitais ") + QString::number(count / 2));
}

// Returns true only once the engine has taken the template. With listing it also adds the sample
// rows and moves the ID field on, which Button2Click relies on to number its lines.
bool TMainFrm::AddTemplateToSearchDB(const std::string& userId, const std::string& textTemplate, bool listing)
{
    TextTemplateRecord text = biometric::ownTextRecord(textTemplate);
    const InputTemplate input = biometric::textInput(text);
    if (userId.empty()) {
        messages_.showMessage("Informe um ID do usuário");
        return false;
    }
    SearchSampleInfo samples{};
    const std::int32_t userNumber = platform::StrToInt(userId);
    // A negative ID is stored as its unsigned bit pattern: -1 becomes 4294967295.
    if (bio_.search.NBioAPI_AddFIRToIndexSearchDB(&input, static_cast<std::uint32_t>(userNumber), &samples)
        != NBioAPIERROR_NONE) {
        messages_.showMessage("Falha para inserir a Digital (" + codePage_.fromAnsi(userId) + ") em memória");
        return false;
    }
    if (listing) {
        listSamples(samples);
        // Adding in unsigned arithmetic avoids signed overflow: 2147483647 is followed by
        // -2147483648.
        EdtUserID->setText(QString::number(static_cast<std::int32_t>(static_cast<std::uint32_t>(userNumber) + 1u)));
    }
    return true;
}

// Without listing the ID field stays as it is, so pressing again uses the same ID. A refusal shows
// two messages, the specific one from AddTemplateToSearchDB and then the general one here.
void TMainFrm::Button1Click()
{
    const bool stored =
        AddTemplateToSearchDB(codePage_.toAnsi(EdtUserID->text().toStdString()), fingerprint::kReferenceTemplate, false);
    messages_.showMessage(stored ? "Dedo inserido com sucesso" : "Falha ao inserir dedo");
    refreshFingerprintCount();
}

// Rebuilds the engine's database from the log. The log holds no user IDs, so templates are
// numbered from 1 in file order; a refused line does not use up its number, and the next line gets
// it.
void TMainFrm::Button2Click()
{
    std::ifstream log(kEnrollmentLog, std::ios::binary);
    if (!log) {
        // A log that exists but does not open is an error, while an absent one only gets a
        // message. Both cases leave before the clearing below, so the database is kept.
        std::error_code ignored;
        if (std::filesystem::exists(kEnrollmentLog, ignored))
            throw platform::InOutError(std::string("Cannot open file \"") + kEnrollmentLog + "\". " +
                                       std::strerror(errno));
        messages_.showMessage("arquivo de leitura.txt nao encontrado, grave algumas digitais antes de tentar ler o "
                              "arquivo");
        refreshFingerprintCount();
        return;
    }
    bio_.search.NBioAPI_ClearIndexSearchDB();
    LVUsers->setRowCount(0);
    EdtUserID->setText(QStringLiteral("1"));

    int linesRead = 0;
    std::string line;
    while (std::getline(log, line)) {
        ++linesRead;
        // The log is opened in binary and its lines end in CR LF, so getline leaves the CR on the
        // template.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            AddTemplateToSearchDB(codePage_.toAnsi(EdtUserID->text().toStdString()), line, true);
        if (linesRead % kLinesBetweenProgress == 0) {
            Label5->setText(QStringLiteral("Lendo ") + QString::number(linesRead));
            messages_.processPendingMessages();
        }
    }
    // The loop ends alike at the end of the file and on a read failure; only this check tells them
    // apart. Templates added before the failure stay in the engine.
    if (log.bad())
        throw platform::InOutError(std::string("Cannot read file \"") + kEnrollmentLog + "\".");
    refreshFingerprintCount();
}

// IdentifyFinger saves the picture before it searches, so a finger that is not found can still
// leave an image file.
void TMainFrm::Button3Click()
{
    std::uint32_t userId = 0;
    int fingerNumber = 0;
    int sampleNumber = 0;
    const std::string imagePath = systemFolders_.mapFixedPath(kIdentifyImage).string();
    if (IdentifyFinger(imagePath, userId, fingerNumber, sampleNumber))
        messages_.showMessage("Dedo encontrado no ID " + std::to_string(userId));
    else
        messages_.showMessage("Dedo não encontrado");
}

// EnrollFinger is told not to show its outcome, so the message is shown here. It clears the
// returned template at the start and fills it only after a successful export, which makes a
// non-empty one the sign of success.
void TMainFrm::Button4Click()
{
    std::string exported;
    std::string returned;
    EnrollFinger(exported, EdtUserID->text().toStdString(), false, false, systemFolders_.mapFixedPath(kEnrollImage),
                 kTestFingerCode, returned);
    if (!returned.empty()) {
        messages_.showMessage("Digital cadastrada com sucesso");
        advanceUserId();
    } else {
        messages_.showMessage(ULTIMA_MSG_FALHA_CADASTRAMENTO);
    }
    refreshFingerprintCount();
}

void TMainFrm::Button5Click()
{
    std::string captured;
    const bool same = CaptureFinger(captured, fingerprint::kReferenceTemplate, false);
    messages_.showMessage(same ? "Compativel" : "Não Compativel");
    refreshFingerprintCount();
}

// Both sides are the same constant, so no enrolled user's template decides the answer.
void TMainFrm::Button6Click()
{
    const bool same = MatchTemplates(fingerprint::kReferenceTemplate, fingerprint::kReferenceTemplate);
    messages_.showMessage(same ? "Compativel" : "Não Compativel");
    refreshFingerprintCount();
}

}  // namespace ridgemark::shell
