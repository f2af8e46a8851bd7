// Identifying a finger in the search engine, and the panel's picture of it.

#include "shell/Main.h"

#include "biometric/TemplateInputs.h"
#include "fingerprint/IdentifyCallback.h"
#include "platform/AtomicFile.h"
#include "platform/Conversions.h"
#include "platform/TickCount.h"
#include "shell/ImageBox.h"
#include "shell/JpegEncoder.h"
#include "shell/ListViewRows.h"

#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTableWidget>

namespace ridgemark::shell {

namespace {

// Identification asks for this security level of the engine.
constexpr std::uint32_t kSecurityLevel = 5;
// No time limit: the engine scans its whole database, so that a finger it holds is always
// found; the callback then only moves the progress bar.
constexpr std::uint32_t kNoTimeLimit = 0;
// The quality of every JPEG file of a finger this system writes.
constexpr int kJpegQuality = 90;

// What the reader drew into the panel's own native window; where the window system cannot
// give that back (drawing offscreen), the panel as Qt paints it.
QImage panelPicture(QWidget& panel)
{
    if (QScreen* screen = panel.screen()) {
        const QPixmap grabbed = screen->grabWindow(panel.winId(), 0, 0, panel.width(), panel.height());
        if (!grabbed.isNull() && grabbed.size() == panel.size())
            return grabbed.toImage();
    }
    return panel.grab().toImage();
}

std::string bitmapFileBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return bytes.toStdString();
}

}  // namespace

bool TMainFrm::IdentifyFinger(const std::string& imagePath, std::uint32_t& userId, int& fingerNumber,
                              int& sampleNumber)
{
    bool found = false;
    std::uint32_t dataCount = 0;
    bio_.search.NBioAPI_GetDataCountFromIndexSearchDB(&dataCount);
    progressIdentify->setMaximum(static_cast<int>(dataCount));
    progressIdentify->setValue(0);

    releaseTemplate(m_hFIR);
    if (!openReaderForCapture())
        return false;
    const NBioAPI_RETURN captured = captureOneFinger(true);

    try {
        const std::string_view trimmedPath = platform::Trim(imagePath);
        if (!trimmedPath.empty())
            SaveFingerImage(std::string(trimmedPath));

        if (captured == NBioAPIERROR_NONE) {
            const InputTemplate input = biometric::handleInput(m_hFIR);
            fingerprint::IdentifyCallbackContext context{{kNoTimeLimit, platform::tickCountMs()}, progressIdentify,
                                                         lblCallback};
            SearchCallbackInfo callback{0, &fingerprint::IdentifyCallback, &context};
            SearchMatchInfo match{};
            const NBioAPI_RETURN identified =
                bio_.search.NBioAPI_IdentifyDataFromIndexSearchDB(&input, kSecurityLevel, &match, &callback);
            const std::uint32_t elapsed = platform::tickCountMs() - context.TimeLimit.StartTick;
            lblTime->setText(QString::number(elapsed) + QStringLiteral("ms"));
            if (identified == NBioAPIERROR_NONE) {
                userId = match.ID;
                fingerNumber = match.FingerID;
                sampleNumber = match.SampleNumber;
                found = true;
            }
        }
    } catch (...) {
        closeReaderAfterFingerOperation();  // the reader never stays open
        throw;
    }
    closeReaderAfterFingerOperation();
    return found;
}

void TMainFrm::SaveFingerImage(const std::string& path)
{
    // Image1 takes the panel's size and picture; the panel's border is not part of the
    // finger, so the picture keeps the top-left part, 4 pixels smaller each way.
    Image1->resize(staticFpWnd->size());
    const QImage picture = panelPicture(*staticFpWnd)
                               .convertToFormat(QImage::Format_RGB32)
                               .copy(0, 0, staticFpWnd->width() - 4, staticFpWnd->height() - 4);
    Image1->setPicture(picture);

    const std::string upper = platform::UpperCaseAscii(path);
    if (upper.find(".BMP") != std::string::npos)
        platform::writeFileAtomically(path, bitmapFileBytes(picture));
    else if (upper.find("JPG") != std::string::npos)
        platform::writeFileAtomically(path, encodeJpeg(picture, kJpegQuality));
}

void TMainFrm::BtnIdentifyClick()
{
    std::uint32_t userId = 0;
    int fingerNumber = 0;
    int sampleNumber = 0;
    if (!IdentifyFinger("", userId, fingerNumber, sampleNumber)) {
        messages_.showMessage("Dedo não encontrado.");
        return;
    }
    LVCandidate->setRowCount(0);
    appendListRow(*LVCandidate, {QString::number(userId), QString::number(fingerNumber),
                                 QString::number(sampleNumber), QStringLiteral("-")});
}

}  // namespace ridgemark::shell
