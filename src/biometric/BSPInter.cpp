/*
 * Binds the reader, template and image functions of the vendor libraries at run time and forwards
 * calls to them. LoadBSPFunctions fills the table by name, and the wrappers then hand their slot
 * and arguments to callIfPresent, which answers 1 for an empty slot. The modules must be loaded
 * before the table is filled, and NBioAPI_Init must succeed before the other NBioBSP calls,
 * because it supplies the instance handle they read from the shared modules_.
 */
#include "biometric/BSPInter.h"

namespace ridgemark::biometric {

using detail::callIfPresent;
using detail::lookUp;

namespace {

// Folds zero and negative time-outs into the single value -1: 0 and -5 both become -1, while 10000
// passes unchanged.
std::int32_t libraryTimeout(std::int32_t timeoutMs) { return timeoutMs <= 0 ? -1 : timeoutMs; }

}  // namespace

// The return value says nothing about success: a name that is not found leaves its slot null and
// is appended to missingFunctions, which is where a caller has to look.
int BSPInter::LoadBSPFunctions()
{
    if (!modules_.BSPLibHandle.isLoaded())
        return 0;  // nothing is looked up, not even in NImgConv
    const auto& bsp = modules_.BSPLibHandle;
    const auto& imgConv = modules_.ImgConvLibHandle;
    // In the vendor's table order.
    lookUp(table_.GetVersion, bsp, "NBioAPI_GetVersion", modules_);
    // lookUp casts the address to whatever type the slot has, so the compiler cannot notice a name
    // paired with the wrong slot; keep both in step when adding a line.
    lookUp(table_.CloseDevice, bsp, "NBioAPI_CloseDevice", modules_);
    lookUp(table_.OpenDevice, bsp, "NBioAPI_OpenDevice", modules_);
    lookUp(table_.FreeFIRHandle, bsp, "NBioAPI_FreeFIRHandle", modules_);
    lookUp(table_.Enroll, bsp, "NBioAPI_Enroll", modules_);
    lookUp(table_.Init, bsp, "NBioAPI_Init", modules_);
    lookUp(table_.Terminate, bsp, "NBioAPI_Terminate", modules_);
    lookUp(table_.FreeTextFIR, bsp, "NBioAPI_FreeTextFIR", modules_);
    lookUp(table_.GetTextFIRFromHandle, bsp, "NBioAPI_GetTextFIRFromHandle", modules_);
    lookUp(table_.Capture, bsp, "NBioAPI_Capture", modules_);
    lookUp(table_.FreeExportAuditData, bsp, "NBioAPI_FreeExportAuditData", modules_);
    lookUp(table_.NBioBSPToImage, bsp, "NBioAPI_NBioBSPToImage", modules_);
    lookUp(table_.VerifyMatch, bsp, "NBioAPI_VerifyMatch", modules_);
    // Comes from NImgConv, whose load state is not tested above; a failed lookup is recorded like
    // the others and affects this one slot.
    lookUp(table_.ImgConvRawToBmpBuf, imgConv, "NBioAPI_ImgConvRawToBmpBuf", modules_);
    return 0;
}

// Passes the address of the shared handle so that the library can fill it in; the other wrappers
// pass its value.
NBioAPI_RETURN BSPInter::NBioAPI_Init() { return callIfPresent(table_.Init, &modules_.BSPHandle); }

NBioAPI_RETURN BSPInter::NBioAPI_Terminate() { return callIfPresent(table_.Terminate, modules_.BSPHandle); }

NBioAPI_RETURN BSPInter::NBioAPI_GetVersion()
{
    // The version lands in the shared BSPVersion, which stays as it was when the function is
    // missing.
    return callIfPresent(table_.GetVersion, modules_.BSPHandle, &modules_.BSPVersion);
}

NBioAPI_RETURN BSPInter::NBioAPI_OpenDevice(NBioAPI_DEVICE_ID device)
{
    return callIfPresent(table_.OpenDevice, modules_.BSPHandle, device);
}

NBioAPI_RETURN BSPInter::NBioAPI_CloseDevice(NBioAPI_DEVICE_ID device)
{
    return callIfPresent(table_.CloseDevice, modules_.BSPHandle, device);
}

NBioAPI_RETURN BSPInter::NBioAPI_FreeFIRHandle(NBioAPI_FIR_HANDLE fir)
{
    return callIfPresent(table_.FreeFIRHandle, modules_.BSPHandle, fir);
}

NBioAPI_RETURN BSPInter::NBioAPI_Enroll(NBioAPI_FIR_HANDLE* newTemplate, NBioAPI_FIR_PAYLOAD* payload,
                                        std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate,
                                        CaptureWindowOptions* windowOptions)
{
    // The wrapper has no parameter for an existing template, so the library receives null in that
    // position.
    const InputTemplate* noStoredTemplate = nullptr;
    return callIfPresent(table_.Enroll, modules_.BSPHandle, noStoredTemplate, newTemplate, payload,
                         libraryTimeout(timeoutMs), auditTemplate, windowOptions);
}

NBioAPI_RETURN BSPInter::NBioAPI_Capture(NBioAPI_FIR_HANDLE* capturedTemplate, std::uint16_t purpose,
                                         std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate,
                                         CaptureWindowOptions* windowOptions)
{
    // The library wants the purpose before the template pointer, the reverse of the wrapper's own
    // parameter order.
    return callIfPresent(table_.Capture, modules_.BSPHandle, purpose, capturedTemplate,
                         libraryTimeout(timeoutMs), auditTemplate, windowOptions);
}

NBioAPI_RETURN BSPInter::NBioAPI_GetTextFIRFromHandle(NBioAPI_FIR_HANDLE fir, TextTemplateRecord* text)
{
    // Tested before the table is consulted, and answered with the same code as a missing function,
    // so a caller cannot tell these cases apart by the result.
    if (fir == 0 || modules_.BSPHandle == 0)
        return NBioAPI_FUNCTION_MISSING;
    // Must stay 0 because TextTemplateRecord holds its text as a plain char pointer.
    const std::uint32_t eightBitCharacters = 0;
    return callIfPresent(table_.GetTextFIRFromHandle, modules_.BSPHandle, fir, text, eightBitCharacters);
}

NBioAPI_RETURN BSPInter::NBioAPI_FreeTextFIR(TextTemplateRecord* text)
{
    return callIfPresent(table_.FreeTextFIR, modules_.BSPHandle, text);
}

// The verdict arrives through matched, while the return value only reports whether the call
// worked. With the function missing, matched is not written, so check the return value first.
NBioAPI_RETURN BSPInter::NBioAPI_VerifyMatch(const InputTemplate* processedTemplate,
                                             const InputTemplate* storedTemplate, std::uint32_t* matched,
                                             NBioAPI_FIR_PAYLOAD* payload)
{
    return callIfPresent(table_.VerifyMatch, modules_.BSPHandle, processedTemplate, storedTemplate, matched,
                         payload);
}

// With the function missing, exported is left untouched; a record zeroed beforehand then still has
// Length 0, meaning there is nothing to release.
NBioAPI_RETURN BSPInter::NBioAPI_NBioBSPToImage(const InputTemplate* auditTemplate,
                                                NBioAPI_EXPORT_AUDIT_DATA* exported)
{
    return callIfPresent(table_.NBioBSPToImage, modules_.BSPHandle, auditTemplate, exported);
}

NBioAPI_RETURN BSPInter::NBioAPI_FreeExportAuditData(NBioAPI_EXPORT_AUDIT_DATA* exported)
{
    return callIfPresent(table_.FreeExportAuditData, modules_.BSPHandle, exported);
}

NBioAPI_RETURN BSPInter::NBioAPI_ImgConvRawToBmpBuf(const std::uint8_t* rawImage, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t* bmpBuffer,
                                                    std::uint32_t* bmpLength)
{
    // No instance handle is passed, so this call does not depend on NBioAPI_Init.
    return callIfPresent(table_.ImgConvRawToBmpBuf, rawImage, width, height, bmpBuffer, bmpLength);
}

}  // namespace ridgemark::biometric
