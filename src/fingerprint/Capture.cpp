// Capturing a finger as a text template and comparing text templates.

#include "shell/Main.h"

#include "biometric/TemplateInputs.h"

#include <QFrame>
#include <QLabel>

namespace ridgemark::shell {

using biometric::handleInput;
using biometric::ownTextRecord;
using biometric::textInput;

bool TMainFrm::CaptureFinger(std::string& capturedTemplate, const std::string& referenceTemplate,
                             bool inLibraryWindow)
{
    auto& bsp = bio_.bsp;
    capturedTemplate.clear();
    bool sameFinger = false;
    std::uint32_t matched = 0;

    if (m_hFIR != 0) {
        bsp.NBioAPI_FreeFIRHandle(m_hFIR);
        m_hFIR = 0;
    }
    if (bsp.NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE) {
        messages_.showMessage("Dispositivo Falhou!!!");
        return false;
    }

    CaptureWindowOptions panelOptions{};
    if (!inLibraryWindow) {
        panelOptions.WindowStyle = NBioAPI_WINDOW_STYLE_PANEL;
        panelOptions.FingerWindow = static_cast<NBioAPI_WINDOW>(staticFpWnd->winId());
        Label3->setVisible(true);
        messages_.processPendingMessages();  // the prompt is painted before the capture blocks
    }
    if (hAuditFIR != 0) {
        bsp.NBioAPI_FreeFIRHandle(hAuditFIR);
        hAuditFIR = 0;
    }
    const NBioAPI_RETURN captured = bsp.NBioAPI_Capture(&m_hFIR, NBioAPI_PURPOSE_VERIFY, NBioAPI_TIMEOUT_MS,
                                                        &hAuditFIR, inLibraryWindow ? nullptr : &panelOptions);
    if (!inLibraryWindow) {
        Label3->setVisible(false);
        messages_.processPendingMessages();
        panelOptions = {};
    }

    if (captured == NBioAPIERROR_NONE) {
        capturedTemplate = exportTextTemplate(m_hFIR);
        if (!referenceTemplate.empty()) {
            TextTemplateRecord reference = ownTextRecord(referenceTemplate);
            const InputTemplate processed = handleInput(m_hFIR);
            const InputTemplate stored = textInput(reference);
            NBioAPI_FIR_PAYLOAD payload{};
            if (bsp.NBioAPI_VerifyMatch(&processed, &stored, &matched, &payload) == NBioAPIERROR_NONE)
                sameFinger = matched != 0;
        }
    }

    if (hAuditFIR != 0) {  // the captured image is not used
        bsp.NBioAPI_FreeFIRHandle(hAuditFIR);
        hAuditFIR = 0;
    }
    closeReaderAfterFingerOperation();
    return sameFinger;
}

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

void TMainFrm::closeReaderAfterFingerOperation()
{
    if (bio_.bsp.NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE)
        messages_.showMessage("Erro ao desativar dispositivo!!!");
}

}  // namespace ridgemark::shell
