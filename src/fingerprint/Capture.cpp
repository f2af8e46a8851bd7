// Capturing a finger as a text template and comparing text templates.

#include "shell/Main.h"

#include "biometric/TemplateInputs.h"

#include <QFrame>
#include <QLabel>

namespace ridgemark::shell {

using biometric::handleInput;
using biometric::ownTextRecord;
using biometric::textInput;

// Runs one capture from opening the reader to closing it, and leaves the result in
// capturedTemplate, which is cleared first and so stays empty when the reader does not open or the
// capture fails. The return value speaks only of the comparison: false also covers an empty
// referenceTemplate, a failed capture and a comparison that could not run. m_hFIR keeps the
// captured finger after the return, until the next call releases it.
bool TMainFrm::CaptureFinger(std::string& capturedTemplate, const std::string& referenceTemplate,
                             bool inLibraryWindow)
{
    auto& bsp = bio_.bsp;
    capturedTemplate.clear();
    bool sameFinger = false;
    std::uint32_t matched = 0;

    releaseTemplate(m_hFIR);
    // Returning here skips the close below, since no device was opened.
    if (!openReaderForCapture())
        return false;
    const NBioAPI_RETURN captured = captureOneFinger(!inLibraryWindow);

    if (captured == NBioAPIERROR_NONE) {
        capturedTemplate = exportTextTemplate(m_hFIR);
        if (!referenceTemplate.empty()) {
            TextTemplateRecord reference = ownTextRecord(referenceTemplate);
            // The finger is compared through its handle, not through the text just exported, so
            // the match does not depend on that export.
            const InputTemplate processed = handleInput(m_hFIR);
            const InputTemplate stored = textInput(reference);
            NBioAPI_FIR_PAYLOAD payload{};
            // Two answers are needed: the return code says the comparison ran, matched says
            // whether the fingers agree.
            if (bsp.NBioAPI_VerifyMatch(&processed, &stored, &matched, &payload) == NBioAPIERROR_NONE)
                sameFinger = matched != 0;
        }
    }

    releaseTemplate(hAuditFIR);  // the captured image is not used
    closeReaderAfterFingerOperation();
    return sameFinger;
}

// Zeroing the caller's handle makes a second release do nothing, so it can be called before and
// after a capture alike.
void TMainFrm::releaseTemplate(NBioAPI_FIR_HANDLE& handle)
{
    if (handle != 0) {
        bio_.bsp.NBioAPI_FreeFIRHandle(handle);
        handle = 0;
    }
}

bool TMainFrm::openReaderForCapture()
{
    if (bio_.bsp.NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO) == NBioAPIERROR_NONE)
        return true;
    messages_.showMessage("Dispositivo Falhou!!!");
    return false;
}

// Expects an open reader and an m_hFIR already released, because the capture writes a new handle
// over it. The prompt is hidden again whether or not the capture succeeded.
NBioAPI_RETURN TMainFrm::captureOneFinger(bool intoPanel)
{
    CaptureWindowOptions panelOptions{};
    if (intoPanel) {
        panelOptions.WindowStyle = NBioAPI_WINDOW_STYLE_PANEL;
        panelOptions.FingerWindow = static_cast<NBioAPI_WINDOW>(staticFpWnd->winId());
        Label3->setVisible(true);
        messages_.processPendingMessages();  // the prompt is painted before the capture blocks
    }
    releaseTemplate(hAuditFIR);
    const NBioAPI_RETURN captured = bio_.bsp.NBioAPI_Capture(&m_hFIR, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS,
                                                             &hAuditFIR, intoPanel ? &panelOptions : nullptr);
    if (intoPanel) {
        Label3->setVisible(false);
        messages_.processPendingMessages();
    }
    return captured;
}

// Works on two texts alone and opens no reader; false means either different fingers or a
// comparison that failed.
bool TMainFrm::MatchTemplates(const std::string& processedTemplate, const std::string& storedTemplate)
{
    TextTemplateRecord processedText = ownTextRecord(processedTemplate);
    TextTemplateRecord storedText = ownTextRecord(storedTemplate);
    const InputTemplate processed = textInput(processedText);
    const InputTemplate stored = textInput(storedText);
    std::uint32_t matched = 0;
    NBioAPI_FIR_PAYLOAD payload{};
    return bio_.bsp.NBioAPI_VerifyMatch(&processed, &stored, &matched, &payload) == NBioAPIERROR_NONE
           && matched != 0;
}

// Gives an empty string when the library returns an error or no text; the handle remains the
// caller's to release.
std::string TMainFrm::exportTextTemplate(NBioAPI_FIR_HANDLE fir)
{
    auto& bsp = bio_.bsp;
    TextTemplateRecord record{};
    bsp.NBioAPI_FreeTextFIR(&record);  // the record starts empty, so this releases nothing
    std::string text;
    if (bsp.NBioAPI_GetTextFIRFromHandle(fir, &record) == NBioAPIERROR_NONE && record.TextFIR)
        text = record.TextFIR;
    if (record.TextFIR)
        bsp.NBioAPI_FreeTextFIR(&record);  // copied: the library's text is not used again
    return text;
}

// A failed close is only reported, so the capture's result still stands.
void TMainFrm::closeReaderAfterFingerOperation()
{
    if (bio_.bsp.NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE)
        messages_.showMessage("Erro ao desativar dispositivo!!!");
}

}  // namespace ridgemark::shell
