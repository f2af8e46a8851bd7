#pragma once

// The simulated reader driven exactly as the program drives it: both libraries loaded by
// their bare names from <build>/bin through the program's binding, the library and its
// search engine started, every call through the binding's wrappers.

#include "biometric/BiometricLibrary.h"
#include "biometric/TemplateInputs.h"

#include <optional>
#include <string>

namespace ridgemark::testing {

// The reader's environment variables for one test; restored afterwards.
struct ReaderSetup {
    std::string script;  // RIDGEMARK_READER_SCRIPT; empty = unset
    std::string seed;    // RIDGEMARK_READER_SEED; empty = unset
    std::string hand;    // RIDGEMARK_READER_HAND; empty = unset
};

class ReaderSession {
public:
    explicit ReaderSession(const ReaderSetup& setup = {});
    ~ReaderSession();
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    biometric::BSPInter& bsp() { return library.bsp; }
    biometric::IndexSearchInter& search() { return library.search; }

    // The text of a template handle, copied and released as the program does.
    std::string textOf(NBioAPI_FIR_HANDLE fir);
    // One capture session (open, capture, close); the captured template as text, or nothing.
    std::optional<std::string> captureText(std::int32_t timeoutMs = 10000);
    // One enrolment session offering only finger slot `slot`; the template handle or 0.
    NBioAPI_FIR_HANDLE enrol(int slot, NBioAPI_FIR_HANDLE* audit = nullptr);
    // NBioAPI_VerifyMatch on two texts: the result code, and the flag in `matched`.
    NBioAPI_RETURN verifyTexts(const std::string& processed, const std::string& stored, std::uint32_t& matched);
    // Adds a text template to the engine.
    NBioAPI_RETURN addText(const std::string& text, std::uint32_t user, SearchSampleInfo* info = nullptr);
    // Identifies a text template at level 5 without a callback.
    NBioAPI_RETURN identifyText(const std::string& text, SearchMatchInfo& match);
    std::uint32_t count();

    biometric::BiometricLibrary library;
};


}  // namespace ridgemark::testing
