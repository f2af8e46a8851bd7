#pragma once

// The result codes of the simulated reader's libraries (libNBioBSP.so, libNImgConv.so) and
// the sizes of what they hand out. 0 is success; every other code is a failure, and the
// program treats them all alike. reader-sim/README.md lists them too.

#include <cstdint>

namespace ridgemark::readersim {

enum ReaderError : std::uint32_t {
    kOk = 0,

    // Calls and arguments
    kInvalidInstance = 0x0101,      // the instance handle is not one that NBioAPI_Init gave out
    kInvalidPointer = 0x0102,       // a record or out argument that must be given is null
    kInvalidTemplateHandle = 0x0103,// no template of that handle (never given out, or released)
    kInvalidTextTemplate = 0x0104,  // a text template that is damaged, truncated or not ours
    kUnsupportedForm = 0x0105,      // an InputTemplate form other than 2 (handle) or 4 (text)
    kWideTextUnsupported = 0x0106,  // text templates are 8-bit only
    kNoImageData = 0x0107,          // the template holds no impression images (not an audit template)
    kNotAProcessedTemplate = 0x0108,// an audit template given where a processed one is needed
    kInvalidArgument = 0x0109,      // a value out of range (security level, stored template on enrolment)
    kUnknownMemory = 0x010A,        // a text or export record that this library did not hand out

    // The reader
    kDeviceOpenFailed = 0x0201,     // the script said the reader fails to open
    kDeviceCloseFailed = 0x0202,    // the script said the reader fails to close
    kDeviceNotOpen = 0x0203,        // enrolment, capture or closing without an open reader
    kCaptureTimeout = 0x0204,       // no finger within the time-out (also: no script at all)
    kUserCancel = 0x0205,           // the person cancelled
    kNoFingerSlot = 0x0206,         // the enrolment options offer no finger slot
    kInvalidDevice = 0x0207,        // a device identifier other than 255 (auto) or 1

    // The 1:N search engine
    kEngineNotStarted = 0x0301,     // NBioAPI_InitIndexSearchEngine was not called
    kNoMatch = 0x0302,              // identification found no sample at the security level
    kSampleNotFound = 0x0303,       // removal key names no stored sample
    kUserAlreadyStored = 0x0304,    // the user ID already holds samples of that finger
    kFileWriteFailed = 0x0305,      // the database file could not be written
    kFileReadFailed = 0x0306,       // the database file could not be opened or read
    kFileFormat = 0x0307,           // the database file is damaged, truncated, foreign or of a newer version
    kIdentifyStopped = 0x0308,      // the progress callback asked to stop
    kEngineFull = 0x0309,           // more than 16,777,215 samples
    kEngineBusy = 0x030A,           // a call that would change the engine (or end it or the library) made
                                    // while identification scans it, from the progress callback
    kEngineStartFailed = 0x030B,    // RIDGEMARK_READER_ENGINE=fail: the engine does not start

    // Image conversion (libNImgConv.so)
    kImageTooLarge = 0x0401,        // the BMP would exceed kLargestBmpBytes, or width or height is 0
};

// The reader's image: 248 x 292 pixels, 8-bit grey, 500 dpi.
inline constexpr std::uint32_t kImageWidth = 248;
inline constexpr std::uint32_t kImageHeight = 292;
inline constexpr std::uint32_t kImageDpi = 500;

// NBioAPI_ImgConvRawToBmpBuf writes an 8-bit BMP: 14-byte file header, 40-byte info header,
// 256-entry grey palette (1,024 bytes), rows padded to 4 bytes. It refuses any image whose
// BMP would be larger than the reader's own image gives, so the largest BMP it ever writes
// is 1,078 + 248 x 292 = 73,494 bytes.
inline constexpr std::uint32_t kBmpHeaderBytes = 14 + 40 + 256 * 4;
inline constexpr std::uint32_t kLargestBmpBytes = kBmpHeaderBytes + kImageWidth * kImageHeight;
static_assert(kLargestBmpBytes == 73494);

}  // namespace ridgemark::readersim
