#pragma once

#include "biometric/BiometricModules.h"

namespace ridgemark::biometric {

// The reader, template and image functions of the vendor libraries, reached through a
// table filled by name, with one thin wrapper per function. A wrapper adds the instance
// handle where the function wants one and returns the library's code unchanged, or 1
// when the function was not found.
class BSPInter {
public:
    explicit BSPInter(BiometricModules& modules) : modules_(modules) {}

    // Fills the table from the loaded modules; does nothing when NBioBSP is not loaded.
    // Always returns 0.
    int LoadBSPFunctions();

    // Empties the table before the modules are unloaded, so that a late call fails with 1
    // instead of jumping into unloaded code.
    void forgetFunctions() { table_ = {}; }

    NBioAPI_RETURN NBioAPI_Init();
    NBioAPI_RETURN NBioAPI_Terminate();
    NBioAPI_RETURN NBioAPI_GetVersion();
    NBioAPI_RETURN NBioAPI_OpenDevice(NBioAPI_DEVICE_ID device);
    NBioAPI_RETURN NBioAPI_CloseDevice(NBioAPI_DEVICE_ID device);
    NBioAPI_RETURN NBioAPI_FreeFIRHandle(NBioAPI_FIR_HANDLE fir);
    // A time-out of 0 or less reaches the library as -1.
    NBioAPI_RETURN NBioAPI_Enroll(NBioAPI_FIR_HANDLE* newTemplate, NBioAPI_FIR_PAYLOAD* payload,
                                  std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate,
                                  CaptureWindowOptions* windowOptions);
    // A time-out of 0 or less reaches the library as -1.
    NBioAPI_RETURN NBioAPI_Capture(NBioAPI_FIR_HANDLE* capturedTemplate, std::uint16_t purpose,
                                   std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate,
                                   CaptureWindowOptions* windowOptions);
    // Returns 1 without calling the library when the template handle or the instance handle is 0.
    NBioAPI_RETURN NBioAPI_GetTextFIRFromHandle(NBioAPI_FIR_HANDLE fir, TextTemplateRecord* text);
    NBioAPI_RETURN NBioAPI_FreeTextFIR(TextTemplateRecord* text);
    NBioAPI_RETURN NBioAPI_VerifyMatch(const InputTemplate* processedTemplate, const InputTemplate* storedTemplate,
                                       std::uint32_t* matched, NBioAPI_FIR_PAYLOAD* payload);
    NBioAPI_RETURN NBioAPI_NBioBSPToImage(const InputTemplate* auditTemplate, NBioAPI_EXPORT_AUDIT_DATA* exported);
    NBioAPI_RETURN NBioAPI_FreeExportAuditData(NBioAPI_EXPORT_AUDIT_DATA* exported);
    NBioAPI_RETURN NBioAPI_ImgConvRawToBmpBuf(const std::uint8_t* rawImage, std::uint32_t width,
                                              std::uint32_t height, std::uint8_t* bmpBuffer,
                                              std::uint32_t* bmpLength);

private:
    BiometricModules& modules_;
    struct {
        NBioAPI_GetVersion_Fn GetVersion = nullptr;
        NBioAPI_CloseDevice_Fn CloseDevice = nullptr;
        NBioAPI_OpenDevice_Fn OpenDevice = nullptr;
        NBioAPI_FreeFIRHandle_Fn FreeFIRHandle = nullptr;
        NBioAPI_Enroll_Fn Enroll = nullptr;
        NBioAPI_Init_Fn Init = nullptr;
        NBioAPI_Terminate_Fn Terminate = nullptr;
        NBioAPI_FreeTextFIR_Fn FreeTextFIR = nullptr;
        NBioAPI_GetTextFIRFromHandle_Fn GetTextFIRFromHandle = nullptr;
        NBioAPI_Capture_Fn Capture = nullptr;
        NBioAPI_FreeExportAuditData_Fn FreeExportAuditData = nullptr;
        NBioAPI_NBioBSPToImage_Fn NBioBSPToImage = nullptr;
        NBioAPI_VerifyMatch_Fn VerifyMatch = nullptr;
        NBioAPI_ImgConvRawToBmpBuf_Fn ImgConvRawToBmpBuf = nullptr;
    } table_;
};

}  // namespace ridgemark::biometric
