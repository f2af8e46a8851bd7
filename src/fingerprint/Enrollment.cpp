// Enrolling one finger through the library's enrolment window.

#include "shell/Main.h"

#include "biometric/IndexSearchType.h"
#include "biometric/TemplateInputs.h"
#include "fingerprint/FingerSlot.h"
#include "platform/AtomicFile.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "shell/ListViewRows.h"

#include <QTableWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace ridgemark::shell {

namespace fs = std::filesystem;
using biometric::handleInput;

namespace {

constexpr char kEnrollmentLog[] = "leitura.txt";
constexpr std::size_t kReservedBmpBytes = 390000;
// An enrolled finger's image is the person's: other users of the desk may not read it.
constexpr platform::FileAccess kFingerImageAccess = platform::FileAccess::OwnerOnly;

// The largest BMP file the image library can make of a width x height grey image: a
// 24-bit picture with padded rows, plus the headers and a 256-entry palette.
std::size_t largestBmpBytes(std::uint32_t width, std::uint32_t height)
{
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    return 14 + 40 + 256 * 4 + rowBytes * height;
}

}  // namespace

void TMainFrm::setEnrollmentOutcome(const std::string& text, bool show)
{
    ULTIMA_MSG_FALHA_CADASTRAMENTO = text;
    if (show)
        messages_.showMessage(text);
}

void TMainFrm::EnrollFinger(std::string& exportedTemplate, const std::string& userId, bool listSamples,
                            bool showOutcome, const fs::path& imagePath, std::int32_t fingerCode,
                            std::string& returnedTemplate)
{
    auto& bsp = bio_.bsp;
    if (ExportAuditData.Length != 0) {
        bsp.NBioAPI_FreeExportAuditData(&ExportAuditData);
        ExportAuditData = {};
    }
    returnedTemplate.clear();
    releaseTemplate(m_hFIR);
    if (bsp.NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE) {
        setEnrollmentOutcome("Dispositivo Falhou!!!", showOutcome);
        return;
    }
    // Once the reader is open it is closed on every way out, errors included.
    try {
        enrollWithOpenReader(exportedTemplate, userId, listSamples, showOutcome, imagePath, fingerCode,
                             returnedTemplate);
    } catch (...) {
        finishEnrollment();
        throw;
    }
    finishEnrollment();
}

void TMainFrm::enrollWithOpenReader(std::string& exportedTemplate, const std::string& userId, bool listing,
                                    bool showOutcome, const fs::path& imagePath, std::int32_t fingerCode,
                                    std::string& returnedTemplate)
{
    auto& bsp = bio_.bsp;
    // The library's window offers the one finger slot of the finger code.
    const std::string caption = codePage_.toAnsi("Cadastro de Digital");
    const std::string cancelQuestion = codePage_.toAnsi("Cancelar Cadastro?");
    ExtendedWindowOptions offeredSlots{};
    std::fill(std::begin(offeredSlots.DisabledFingerSlots), std::end(offeredSlots.DisabledFingerSlots), 1);
    offeredSlots.DisabledFingerSlots[fingerprint::FingerSlot(static_cast<std::uint32_t>(fingerCode))] = 0;
    CaptureWindowOptions options{};
    options.EnrollCaption = caption.c_str();
    options.CancelQuestion = cancelQuestion.c_str();
    options.Extended = &offeredSlots;

    releaseTemplate(hAuditFIR);
    const NBioAPI_RETURN enrolled = bsp.NBioAPI_Enroll(&m_hFIR, nullptr, NBioAPI_TIMEOUT_MS, &hAuditFIR, &options);
    options = {};
    offeredSlots = {};
    if (enrolled != NBioAPIERROR_NONE) {
        setEnrollmentOutcome("Digital não cadastrada, tente novamente!", showOutcome);
        return;
    }
    if (userId.empty()) {
        setEnrollmentOutcome("Número de Usuário não identificado", showOutcome);
        return;
    }
    const std::int32_t userNumber = platform::StrToInt(userId);

    SearchSampleInfo samples{};
    const bool toEngine = commandLineWordCount() < 2 || listing;  // a batch run without listing keeps it out
    if (toEngine) {
        samples = {};
        const InputTemplate enrolledTemplate = handleInput(m_hFIR);
        if (bio_.search.NBioAPI_AddFIRToIndexSearchDB(&enrolledTemplate, static_cast<std::uint32_t>(userNumber),
                                                      &samples) != NBioAPIERROR_NONE) {
            setEnrollmentOutcome("Falha para Cadastrar Digital (1)!", showOutcome);
            setEnrollmentOutcome("Falha para Cadastrar Digital (2)!", showOutcome);
            return;
        }
    }

    // A registration is whole or not at all: should the template not come out of the
    // library or the log not take it, the samples just added leave the engine again, so
    // that the engine, the list and the user ID agree and the next try can succeed.
    std::string textTemplate;
    try {
        textTemplate = exportTextTemplate(m_hFIR);
        if (!textTemplate.empty() && commandLineWordCount() < 2)
            appendToEnrollmentLog(textTemplate);
    } catch (...) {
        if (toEngine)
            removeFromSearchEngine(samples);
        throw;
    }
    if (textTemplate.empty()) {
        // The library enrolled the finger but would not hand it out: no caller can use that.
        if (toEngine)
            removeFromSearchEngine(samples);
        setEnrollmentOutcome("Digital não cadastrada, tente novamente!", showOutcome);
        return;
    }
    exportedTemplate = textTemplate;
    returnedTemplate = textTemplate;

    ULTIMA_MSG_FALHA_CADASTRAMENTO = "Sucesso.";
    if (listing)
        listSamples(samples);
    if (!imagePath.empty())
        exportFingerImage(imagePath);
}

void TMainFrm::listSamples(const SearchSampleInfo& samples)
{
    const QString userId = QString::number(samples.ID);
    for (int finger = 0; finger < 11; ++finger)
        for (int sample = 0; sample < samples.SampleCount[finger]; ++sample)
            appendListRow(*LVUsers, {userId, QString::number(finger), QString::number(sample)});
}

void TMainFrm::removeFromSearchEngine(const SearchSampleInfo& samples)
{
    for (std::uint8_t finger = 0; finger < 11; ++finger)
        for (std::uint8_t sample = 0; sample < samples.SampleCount[finger]; ++sample) {
            const SearchMatchInfo key{samples.ID, finger, sample};
            bio_.search.NBioAPI_RemoveDataFromIndexSearchDB(&key);
        }
}

void TMainFrm::appendToEnrollmentLog(const std::string& textTemplate)
{
    // One write of the whole line, so the log never holds half a template.
    const std::string line = textTemplate + "\r\n";
    std::ofstream log(kEnrollmentLog, std::ios::binary | std::ios::app);
    if (log)
        log.write(line.data(), static_cast<std::streamsize>(line.size()));
    log.close();
    if (!log)
        throw platform::InOutError(std::string("Cannot write file \"") + kEnrollmentLog + "\". " +
                                   std::strerror(errno));
}

void TMainFrm::exportFingerImage(const fs::path& imagePath)
{
    exportedFingerImage_.clear();
    auto& bsp = bio_.bsp;
    const InputTemplate audit = handleInput(hAuditFIR);
    if (bsp.NBioAPI_NBioBSPToImage(&audit, &ExportAuditData) != NBioAPIERROR_NONE || ExportAuditData.ImageWidth == 0)
        return;
    const NBioAPI_AUDIT_DATA* auditData = ExportAuditData.AuditData;
    if (!auditData || !auditData->Image || !auditData->Image->Data)
        return;  // no image to write after all
    const std::uint32_t width = ExportAuditData.ImageWidth;
    const std::uint32_t height = ExportAuditData.ImageHetght;
    const std::uint8_t* raw = auditData->Image->Data;

    if (ExportAuditData.Length != 0) {
        BmpBuffer.resize(std::max(kReservedBmpBytes, largestBmpBytes(width, height)));
        std::uint32_t bmpLength = 0;
        if (bsp.NBioAPI_ImgConvRawToBmpBuf(raw, width, height, BmpBuffer.data(), &bmpLength) == NBioAPIERROR_NONE
            && bmpLength <= BmpBuffer.size()) {
            exportedFingerImage_.assign(reinterpret_cast<const char*>(BmpBuffer.data()), bmpLength);
            platform::writeFileAtomically(imagePath, exportedFingerImage_, kFingerImageAccess);
            return;
        }
    }
    // Without the image library the file keeps the raw grey values.
    exportedFingerImage_.assign(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(width) * height);
    platform::writeFileAtomically(imagePath, exportedFingerImage_, kFingerImageAccess);
}

void TMainFrm::finishEnrollment()
{
    bio_.bsp.NBioAPI_FreeExportAuditData(&ExportAuditData);
    ExportAuditData = {};
    closeReaderAfterFingerOperation();
}

}  // namespace ridgemark::shell
