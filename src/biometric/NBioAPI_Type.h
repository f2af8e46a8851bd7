#pragma once

// The records and function types that cross the boundary to the reader vendor's
// NBioBSP and NImgConv libraries. On 32-bit Windows, where the vendor's libraries run and
// this program belongs, pointers and handles are 32 bits wide and the layouts below are
// checked byte for byte; on a 64-bit
// system the same records hold native pointers, and the simulated reader shares them.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define NBIOAPI_CALL __stdcall
#else
#define NBIOAPI_CALL
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define NBIOAPI_32BIT_POINTERS 1
#else
#define NBIOAPI_32BIT_POINTERS 0
#endif

extern "C" {

using NBioAPI_RETURN = std::uint32_t;      // 0 = success
using NBioAPI_HANDLE = std::uint32_t;      // the library's instance handle
using NBioAPI_FIR_HANDLE = std::uint32_t;  // a template held by the library; 0 = none
using NBioAPI_DEVICE_ID = std::uint16_t;
using NBioAPI_WINDOW = std::uint32_t;      // a native window handle; 0 = none

inline constexpr NBioAPI_RETURN NBioAPIERROR_NONE = 0;
// What every wrapper returns when its vendor function was not found.
inline constexpr NBioAPI_RETURN NBioAPI_FUNCTION_MISSING = 1;
inline constexpr NBioAPI_DEVICE_ID NBioAPI_DEVICE_AUTO = 255;
inline constexpr std::uint16_t NBioAPI_PURPOSE_VERIFY = 2;
inline constexpr std::int32_t NBioAPI_TIMEOUT_MS = 10000;
inline constexpr std::uint32_t NBioAPI_WINDOW_STYLE_OWN = 0;    // the library's own window
inline constexpr std::uint32_t NBioAPI_WINDOW_STYLE_PANEL = 1;  // drawn into the finger window

struct NBioAPI_VERSION {
    std::uint32_t Major;
    std::uint32_t Minor;
};

struct NBioAPI_IMAGE_DATA {
    std::uint32_t Length;
    std::uint8_t* Data;  // ImageWidth x ImageHetght grey values, one byte per pixel
};

struct NBioAPI_AUDIT_DATA {
    std::uint32_t Length;
    std::int32_t FingerID;
    NBioAPI_IMAGE_DATA* Image;  // the library's array; the program reads the first element
};

struct NBioAPI_EXPORT_AUDIT_DATA {
    std::uint32_t Length;  // not 0 = holds library memory, released with NBioAPI_FreeExportAuditData
    std::uint8_t FingerNum;
    std::uint8_t SamplesPerFinger;
    std::uint32_t ImageWidth;  // 0 = no image
    std::uint32_t ImageHetght;
    NBioAPI_AUDIT_DATA* AuditData;  // the library's array; the program reads the first element
    std::uint32_t Reserved2;
};

struct NBioAPI_FIR_PAYLOAD {
    std::uint32_t Length;
    std::uint8_t* Data;
};

// A text template as it passes the boundary.
struct TextTemplateRecord {
    std::uint32_t IsWideChar;  // always 0: 8-bit characters
    char* TextFIR;             // zero-terminated
};

// Names a template for an operation that takes one.
struct InputTemplate {
    enum : std::uint8_t { FormHandle = 2, FormText = 4 };
    std::uint8_t Form;
    union {
        NBioAPI_FIR_HANDLE* Handle;  // FormHandle: the variable that holds the handle
        TextTemplateRecord* Text;    // FormText
    } Template;
};

// Enrolment options: which of the ten finger slots the enrolment window offers.
struct ExtendedWindowOptions {
    std::uint8_t Reserved1[6];
    std::uint8_t DisabledFingerSlots[10];  // 1 = the slot is not offered, 0 = it is
    std::uint8_t Reserved2[20];
};

// Window options of enrolment and capture.
struct CaptureWindowOptions {
    std::uint32_t Length;
    std::uint32_t WindowStyle;      // NBioAPI_WINDOW_STYLE_OWN or NBioAPI_WINDOW_STYLE_PANEL
    NBioAPI_WINDOW ParentWindow;
    NBioAPI_WINDOW FingerWindow;    // the panel the library draws into, in the panel style
    std::uint8_t Reserved[24];
    const char* EnrollCaption;      // caption of the library's enrolment window, or null
    const char* CancelQuestion;     // text the library shows when the user cancels, or null
    ExtendedWindowOptions* Extended;
};

// Functions of NBioBSP (reader, templates, images).
using NBioAPI_Init_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE* handle);
using NBioAPI_Terminate_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle);
using NBioAPI_GetVersion_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, NBioAPI_VERSION* version);
using NBioAPI_OpenDevice_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, NBioAPI_DEVICE_ID device);
using NBioAPI_CloseDevice_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, NBioAPI_DEVICE_ID device);
using NBioAPI_FreeFIRHandle_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, NBioAPI_FIR_HANDLE fir);
using NBioAPI_Enroll_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, const InputTemplate* storedTemplate, NBioAPI_FIR_HANDLE* newTemplate,
    NBioAPI_FIR_PAYLOAD* payload, std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate,
    CaptureWindowOptions* windowOptions);
using NBioAPI_Capture_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, std::uint16_t purpose, NBioAPI_FIR_HANDLE* capturedTemplate,
    std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate, CaptureWindowOptions* windowOptions);
using NBioAPI_GetTextFIRFromHandle_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, NBioAPI_FIR_HANDLE fir, TextTemplateRecord* text, std::uint32_t isWideChar);
using NBioAPI_FreeTextFIR_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(NBioAPI_HANDLE handle, TextTemplateRecord* text);
using NBioAPI_VerifyMatch_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, const InputTemplate* processedTemplate, const InputTemplate* storedTemplate,
    std::uint32_t* matched, NBioAPI_FIR_PAYLOAD* payload);
using NBioAPI_NBioBSPToImage_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, const InputTemplate* auditTemplate, NBioAPI_EXPORT_AUDIT_DATA* exported);
using NBioAPI_FreeExportAuditData_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    NBioAPI_HANDLE handle, NBioAPI_EXPORT_AUDIT_DATA* exported);

// Function of NImgConv; it takes no instance handle.
using NBioAPI_ImgConvRawToBmpBuf_Fn = NBioAPI_RETURN(NBIOAPI_CALL*)(
    const std::uint8_t* rawImage, std::uint32_t width, std::uint32_t height, std::uint8_t* bmpBuffer,
    std::uint32_t* bmpLength);

}  // extern "C"

#if NBIOAPI_32BIT_POINTERS
static_assert(sizeof(NBioAPI_VERSION) == 8);
static_assert(sizeof(NBioAPI_IMAGE_DATA) == 8 && offsetof(NBioAPI_IMAGE_DATA, Data) == 4);
static_assert(sizeof(NBioAPI_AUDIT_DATA) == 12);
static_assert(offsetof(NBioAPI_AUDIT_DATA, FingerID) == 4 && offsetof(NBioAPI_AUDIT_DATA, Image) == 8);
static_assert(sizeof(NBioAPI_EXPORT_AUDIT_DATA) == 24);
static_assert(offsetof(NBioAPI_EXPORT_AUDIT_DATA, FingerNum) == 4);
static_assert(offsetof(NBioAPI_EXPORT_AUDIT_DATA, SamplesPerFinger) == 5);
static_assert(offsetof(NBioAPI_EXPORT_AUDIT_DATA, ImageWidth) == 8);
static_assert(offsetof(NBioAPI_EXPORT_AUDIT_DATA, ImageHetght) == 12);
static_assert(offsetof(NBioAPI_EXPORT_AUDIT_DATA, AuditData) == 16);
static_assert(offsetof(NBioAPI_EXPORT_AUDIT_DATA, Reserved2) == 20);
static_assert(sizeof(NBioAPI_FIR_PAYLOAD) == 8 && offsetof(NBioAPI_FIR_PAYLOAD, Data) == 4);
static_assert(sizeof(TextTemplateRecord) == 8 && offsetof(TextTemplateRecord, TextFIR) == 4);
static_assert(sizeof(InputTemplate) == 8 && offsetof(InputTemplate, Template) == 4);
static_assert(sizeof(ExtendedWindowOptions) == 36);
static_assert(offsetof(ExtendedWindowOptions, DisabledFingerSlots) == 6);
static_assert(offsetof(ExtendedWindowOptions, Reserved2) == 16);
static_assert(sizeof(CaptureWindowOptions) == 52);
static_assert(offsetof(CaptureWindowOptions, WindowStyle) == 4);
static_assert(offsetof(CaptureWindowOptions, ParentWindow) == 8);
static_assert(offsetof(CaptureWindowOptions, FingerWindow) == 12);
static_assert(offsetof(CaptureWindowOptions, EnrollCaption) == 40);
static_assert(offsetof(CaptureWindowOptions, CancelQuestion) == 44);
static_assert(offsetof(CaptureWindowOptions, Extended) == 48);
#endif
