// libNBioBSP.so: the simulated reader's stand-in for the vendor's NBioBSP library. It
// exports, with C linkage, every function the program's binding looks up and calls, with
// the records and function types of the binding's own headers.

#include "FingerImage.h"
#include "Matcher.h"
#include "ReaderErrors.h"
#include "ReaderScript.h"
#include "SearchEngine.h"
#include "Takes.h"
#include "WindowDrawing.h"

#include "biometric/IndexSearchType.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#define READER_EXPORT extern "C" __attribute__((visibility("default")))

namespace ridgemark::readersim {
namespace {

constexpr std::uint32_t kVersionMajor = 1;
constexpr std::uint32_t kVersionMinor = 100;
constexpr NBioAPI_DEVICE_ID kOnlyDevice = 1;

// The impressions behind an audit template, from which its images are made on demand.
struct Audit {
    std::string finger;
    std::uint8_t fingerNumber = 0;
    std::vector<std::uint64_t> impressionSeeds;
};

// A template handed out by handle: a processed template or an audit template.
struct HeldTemplate {
    std::vector<std::uint8_t> binary;       // processed: the template
    std::unique_ptr<MatchTemplate> parsed;  // processed: decoded once for matching
    std::unique_ptr<Audit> audit;           // audit: the impressions
};

// Memory handed out through an export record, released by NBioAPI_FreeExportAuditData.
struct ExportedImages {
    std::vector<NBioAPI_AUDIT_DATA> audit;
    std::vector<NBioAPI_IMAGE_DATA> images;
    std::vector<std::vector<std::uint8_t>> pixels;
};

// A search engine that fails to start while the reader itself works, as after a damaged
// installation of the engine's part of the library.
bool engineFailsToStart()
{
    const char* engine = std::getenv("RIDGEMARK_READER_ENGINE");
    return engine && std::string_view(engine) == "fail";
}

struct Instance {
    ReaderScript script = ReaderScript::fromEnvironment();
    bool engineFails = engineFailsToStart();
    bool open = false;
    bool closeFails = false;
    std::uint64_t takes = 0;
    std::map<NBioAPI_FIR_HANDLE, HeldTemplate> templates;
    NBioAPI_FIR_HANDLE nextHandle = 1;
    std::map<const char*, std::unique_ptr<char[]>> texts;
    std::map<const NBioAPI_AUDIT_DATA*, std::unique_ptr<ExportedImages>> exports;
    bool engineStarted = false;
    SearchEngine engine;
    // The live image of the last capture into a window of the program, kept on the screen.
    LiveImageDisplay liveImage;
    // Identifications under way: the progress callback runs inside one and may call back
    // into the library, which must not change the engine while the scan reads it.
    unsigned scans = 0;
};

// The processed template of the last comparison, kept decoded and indexed; and the index
// of a processed template given by handle, kept to be built again (an index is too large to
// be made afresh for every comparison).
struct LastProcessed {
    bool valid = false;
    std::string text;
    MatchTemplate parsed;
    Probe probe;  // indexes `parsed`
    Probe handleProbe;
};

// The library's state. The program calls from one thread, but a callback may call back
// into the library while identification runs, hence a recursive lock. Such calls may read
// (count, save, compare, identify) but not change the engine or end the library: those are
// refused with kEngineBusy until the scan is over.
std::recursive_mutex gMutex;
std::map<NBioAPI_HANDLE, std::unique_ptr<Instance>> gInstances;
NBioAPI_HANDLE gNextInstance = 0x4E420001;

Instance* instanceOf(NBioAPI_HANDLE handle)
{
    const auto it = gInstances.find(handle);
    return it == gInstances.end() ? nullptr : it->second.get();
}

NBioAPI_FIR_HANDLE hold(Instance& instance, HeldTemplate held)
{
    NBioAPI_FIR_HANDLE handle = instance.nextHandle++;
    if (handle == 0)  // after four thousand million templates
        handle = instance.nextHandle++;
    instance.templates[handle] = std::move(held);
    return handle;
}

NBioAPI_FIR_HANDLE holdTemplate(Instance& instance, const FingerTemplate& fingerTemplate)
{
    HeldTemplate held;
    held.binary = encodeBinary(fingerTemplate);
    held.parsed = std::make_unique<MatchTemplate>();
    parseTemplate(held.binary, *held.parsed);
    return hold(instance, std::move(held));
}

// The processed template an InputTemplate names, decoded into `scratch` for a text.
std::uint32_t resolve(Instance& instance, const InputTemplate* input, MatchTemplate& scratch, const MatchTemplate*& result)
{
    if (!input)
        return kInvalidPointer;
    if (input->Form == InputTemplate::FormHandle) {
        if (!input->Template.Handle)
            return kInvalidPointer;
        const auto it = instance.templates.find(*input->Template.Handle);
        if (it == instance.templates.end())
            return kInvalidTemplateHandle;
        if (!it->second.parsed)
            return kNotAProcessedTemplate;
        result = it->second.parsed.get();
        return kOk;
    }
    if (input->Form == InputTemplate::FormText) {
        if (!input->Template.Text || !input->Template.Text->TextFIR)
            return kInvalidPointer;
        if (input->Template.Text->IsWideChar != 0)
            return kWideTextUnsupported;
        if (!parseTextTemplate(input->Template.Text->TextFIR, scratch))
            return kInvalidTextTemplate;
        result = &scratch;
        return kOk;
    }
    return kUnsupportedForm;
}

// What a take gives: a finger, or why not.
struct TakeOutcome {
    std::uint32_t result = kOk;
    std::string finger;
    std::uint64_t take = 0;
};

using Lock = std::unique_lock<std::recursive_mutex>;

TakeOutcome take(Instance& instance, std::int32_t timeoutMs, Lock& lock)
{
    TakeOutcome outcome;
    outcome.take = instance.takes++;
    ScriptStep step = instance.script.nextTake();
    instance.closeFails = step.closeFails;
    if (step.kind == ScriptStep::Kind::Hand) {
        if (!instance.script.handFolder()) {
            step.kind = ScriptStep::Kind::Timeout;
        } else {
            const std::filesystem::path folder = *instance.script.handFolder();
            lock.unlock();  // a person takes a while; nothing else need wait for us meanwhile
            step = waitForHand(folder, timeoutMs);
            lock.lock();
        }
    }
    switch (step.kind) {
    case ScriptStep::Kind::Finger:
        outcome.finger = step.finger;
        break;
    case ScriptStep::Kind::Cancel:
        outcome.result = kUserCancel;
        break;
    default:
        outcome.result = kCaptureTimeout;
        break;
    }
    return outcome;
}

NBioAPI_FIR_HANDLE holdAudit(Instance& instance, const std::string& finger, std::uint8_t fingerNumber,
                             std::vector<std::uint64_t> seeds)
{
    HeldTemplate held;
    held.audit = std::make_unique<Audit>(Audit{finger, fingerNumber, std::move(seeds)});
    return hold(instance, std::move(held));
}

// Runs an action on the instance of a handle, under the library's lock; the action gets the
// lock too, to let go of it while a person is awaited.
template <typename Action>
NBioAPI_RETURN withInstance(NBioAPI_HANDLE handle, Action&& action)
{
    std::unique_lock lock(gMutex);
    Instance* instance = instanceOf(handle);
    if (!instance)
        return kInvalidInstance;
    return action(*instance, lock);
}

bool knownDevice(NBioAPI_DEVICE_ID device) { return device == NBioAPI_DEVICE_AUTO || device == kOnlyDevice; }

// The common start of an enrolment or capture: outputs cleared, the reader open, a take
// (none for an enrolment that offers no finger slot). On success `outcome.finger` names
// the finger placed.
NBioAPI_RETURN startTake(NBioAPI_HANDLE handle, Instance*& instance, Lock& lock,
                         NBioAPI_FIR_HANDLE* newTemplate, NBioAPI_FIR_HANDLE* auditTemplate, std::int32_t timeoutMs,
                         TakeOutcome& outcome, bool fingerSlotOffered = true)
{
    if (!newTemplate)
        return kInvalidPointer;
    *newTemplate = 0;
    if (auditTemplate)
        *auditTemplate = 0;
    if (!instance->open)
        return kDeviceNotOpen;
    if (!fingerSlotOffered)
        return kNoFingerSlot;
    outcome = take(*instance, timeoutMs, lock);
    instance = instanceOf(handle);  // the instance may have ended while a person was awaited
    if (!instance)
        return kInvalidInstance;
    return outcome.result;
}

}  // namespace
}  // namespace ridgemark::readersim

using namespace ridgemark::readersim;

READER_EXPORT NBioAPI_RETURN NBioAPI_Init(NBioAPI_HANDLE* handle)
{
    if (!handle)
        return kInvalidPointer;
    std::lock_guard lock(gMutex);
    NBioAPI_HANDLE id = gNextInstance++;
    gInstances[id] = std::make_unique<Instance>();
    *handle = id;
    return kOk;
}

READER_EXPORT NBioAPI_RETURN NBioAPI_Terminate(NBioAPI_HANDLE handle)
{
    std::lock_guard lock(gMutex);
    const Instance* instance = instanceOf(handle);
    if (!instance)
        return kInvalidInstance;
    if (instance->scans > 0)
        return kEngineBusy;
    gInstances.erase(handle);
    return kOk;
}

READER_EXPORT NBioAPI_RETURN NBioAPI_GetVersion(NBioAPI_HANDLE handle, NBioAPI_VERSION* version)
{
    return withInstance(handle, [&](Instance&, auto&) -> NBioAPI_RETURN {
        if (!version)
            return kInvalidPointer;
        *version = {kVersionMajor, kVersionMinor};
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_OpenDevice(NBioAPI_HANDLE handle, NBioAPI_DEVICE_ID device)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!knownDevice(device))
            return kInvalidDevice;
        if (instance.script.openFails())
            return kDeviceOpenFailed;
        instance.open = true;
        instance.closeFails = false;
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_CloseDevice(NBioAPI_HANDLE handle, NBioAPI_DEVICE_ID device)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!knownDevice(device))
            return kInvalidDevice;
        if (!instance.open)
            return kDeviceNotOpen;
        // A reader that fails to close is let go all the same, so the next opening works.
        instance.open = false;
        if (instance.closeFails) {
            instance.closeFails = false;
            return kDeviceCloseFailed;
        }
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_FreeFIRHandle(NBioAPI_HANDLE handle, NBioAPI_FIR_HANDLE fir)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        return instance.templates.erase(fir) ? kOk : kInvalidTemplateHandle;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_Enroll(NBioAPI_HANDLE handle, const InputTemplate* storedTemplate,
                                            NBioAPI_FIR_HANDLE* newTemplate, NBioAPI_FIR_PAYLOAD* /*payload*/,
                                            std::int32_t timeoutMs, NBioAPI_FIR_HANDLE* auditTemplate,
                                            CaptureWindowOptions* windowOptions)
{
    return withInstance(handle, [&](Instance& started, Lock& lock) -> NBioAPI_RETURN {
        if (storedTemplate)
            return kInvalidArgument;  // adding fingers to a stored template is not offered
        // The enrolment window offers the slots the options leave enabled; the person enrols
        // the first of them. Slot k is finger number k + 1.
        int slot = 0;
        if (windowOptions && windowOptions->Extended) {
            slot = -1;
            for (int k = 0; k < 10 && slot < 0; ++k)
                if (windowOptions->Extended->DisabledFingerSlots[k] == 0)
                    slot = k;
        }
        Instance* instance = &started;
        TakeOutcome outcome;
        if (const NBioAPI_RETURN result =
                startTake(handle, instance, lock, newTemplate, auditTemplate, timeoutMs, outcome, slot >= 0);
            result != kOk)
            return result;
        const Finger finger(outcome.finger);
        std::vector<std::uint64_t> seeds;
        const auto fingerNumber = static_cast<std::uint8_t>(slot + 1);
        *newTemplate = holdTemplate(*instance, enrolmentTemplate(finger, fingerNumber, instance->script.seed(), outcome.take, &seeds));
        if (auditTemplate)
            *auditTemplate = holdAudit(*instance, outcome.finger, fingerNumber, std::move(seeds));
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_Capture(NBioAPI_HANDLE handle, std::uint16_t /*purpose*/,
                                             NBioAPI_FIR_HANDLE* capturedTemplate, std::int32_t timeoutMs,
                                             NBioAPI_FIR_HANDLE* auditTemplate, CaptureWindowOptions* windowOptions)
{
    return withInstance(handle, [&](Instance& started, Lock& lock) -> NBioAPI_RETURN {
        Instance* instance = &started;
        TakeOutcome outcome;
        if (const NBioAPI_RETURN result = startTake(handle, instance, lock, capturedTemplate, auditTemplate, timeoutMs, outcome);
            result != kOk)
            return result;
        const Finger finger(outcome.finger);
        std::vector<std::uint64_t> seeds;
        *capturedTemplate = holdTemplate(*instance, captureTemplate(finger, instance->script.seed(), outcome.take, &seeds));
        if (windowOptions && windowOptions->WindowStyle == NBioAPI_WINDOW_STYLE_PANEL && windowOptions->FingerWindow != 0) {
            const auto pattern = ridgePattern(finger, outcome.finger);
            const auto image = impressionImage(finger, *pattern, Impression(finger, seeds.front()));
            instance->liveImage.show(windowOptions->FingerWindow, image.data(), kImageWidth, kImageHeight);
        }
        if (auditTemplate)
            *auditTemplate = holdAudit(*instance, outcome.finger, 0, std::move(seeds));
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_GetTextFIRFromHandle(NBioAPI_HANDLE handle, NBioAPI_FIR_HANDLE fir,
                                                          TextTemplateRecord* text, std::uint32_t isWideChar)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!text)
            return kInvalidPointer;
        if (isWideChar != 0)
            return kWideTextUnsupported;
        const auto it = instance.templates.find(fir);
        if (it == instance.templates.end())
            return kInvalidTemplateHandle;
        if (!it->second.parsed)
            return kNotAProcessedTemplate;
        const std::string encoded = encodeText(it->second.binary);
        auto copy = std::make_unique<char[]>(encoded.size() + 1);
        std::memcpy(copy.get(), encoded.c_str(), encoded.size() + 1);
        text->IsWideChar = 0;
        text->TextFIR = copy.get();
        instance.texts[copy.get()] = std::move(copy);
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_FreeTextFIR(NBioAPI_HANDLE handle, TextTemplateRecord* text)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!text)
            return kInvalidPointer;
        if (!text->TextFIR)
            return kOk;  // nothing held
        if (!instance.texts.erase(text->TextFIR))
            return kUnknownMemory;
        text->TextFIR = nullptr;
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_VerifyMatch(NBioAPI_HANDLE handle, const InputTemplate* processedTemplate,
                                                 const InputTemplate* storedTemplate, std::uint32_t* matched,
                                                 NBioAPI_FIR_PAYLOAD* /*payload*/)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!matched)
            return kInvalidPointer;
        *matched = 0;
        // A scan compares one processed template with many stored ones: the last processed text
        // stays decoded and indexed, and is reused while the same text comes again.
        thread_local LastProcessed last;
        const Probe* probe = nullptr;
        if (processedTemplate && processedTemplate->Form == InputTemplate::FormText && processedTemplate->Template.Text &&
            processedTemplate->Template.Text->TextFIR && processedTemplate->Template.Text->IsWideChar == 0 && last.valid &&
            last.text == processedTemplate->Template.Text->TextFIR) {
            probe = &last.probe;
        } else {
            last.valid = false;  // the probe indexes the template they were built from
            const MatchTemplate* processed = nullptr;
            if (const std::uint32_t result = resolve(instance, processedTemplate, last.parsed, processed); result != kOk)
                return result;
            if (processed == &last.parsed) {
                last.text = processedTemplate->Template.Text->TextFIR;
                last.probe.build(last.parsed);
                last.valid = true;
                probe = &last.probe;
            } else {
                last.handleProbe.build(*processed);
                probe = &last.handleProbe;
            }
        }
        MatchTemplate storedText;
        const MatchTemplate* stored = nullptr;
        if (const std::uint32_t result = resolve(instance, storedTemplate, storedText, stored); result != kOk)
            return result;
        const unsigned threshold = scoreThreshold(kDefaultSecurityLevel);
        *matched = probe->bestScore(*stored, threshold) >= threshold ? 1 : 0;
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_NBioBSPToImage(NBioAPI_HANDLE handle, const InputTemplate* auditTemplate,
                                                    NBioAPI_EXPORT_AUDIT_DATA* exported)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!auditTemplate || !exported)
            return kInvalidPointer;
        if (auditTemplate->Form != InputTemplate::FormHandle) {
            // A text template carries no images.
            return auditTemplate->Form == InputTemplate::FormText ? kNoImageData : kUnsupportedForm;
        }
        if (!auditTemplate->Template.Handle)
            return kInvalidPointer;
        const auto it = instance.templates.find(*auditTemplate->Template.Handle);
        if (it == instance.templates.end())
            return kInvalidTemplateHandle;
        if (!it->second.audit)
            return kNoImageData;
        const Audit audit = *it->second.audit;
        const Finger finger(audit.finger);
        const auto pattern = ridgePattern(finger, audit.finger);
        auto images = std::make_unique<ExportedImages>();
        for (const std::uint64_t seed : audit.impressionSeeds)
            images->pixels.push_back(impressionImage(finger, *pattern, Impression(finger, seed)));
        for (auto& pixels : images->pixels)
            images->images.push_back({static_cast<std::uint32_t>(pixels.size()), pixels.data()});
        NBioAPI_AUDIT_DATA record{};
        record.Length = static_cast<std::uint32_t>(sizeof(NBioAPI_AUDIT_DATA));
        record.FingerID = audit.fingerNumber;
        record.Image = images->images.data();
        images->audit.push_back(record);
        std::memset(exported, 0, sizeof *exported);
        exported->Length = static_cast<std::uint32_t>(sizeof(NBioAPI_EXPORT_AUDIT_DATA));
        exported->FingerNum = 1;
        exported->SamplesPerFinger = static_cast<std::uint8_t>(images->images.size());
        exported->ImageWidth = kImageWidth;
        exported->ImageHetght = kImageHeight;
        exported->AuditData = images->audit.data();
        instance.exports[images->audit.data()] = std::move(images);
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_FreeExportAuditData(NBioAPI_HANDLE handle, NBioAPI_EXPORT_AUDIT_DATA* exported)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!exported)
            return kInvalidPointer;
        if (exported->Length == 0)
            return kOk;  // holds nothing
        if (!instance.exports.erase(exported->AuditData))
            return kUnknownMemory;
        std::memset(exported, 0, sizeof *exported);
        return kOk;
    });
}

// The search engine.

namespace {

template <typename Action>
NBioAPI_RETURN withEngine(NBioAPI_HANDLE handle, Action&& action)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (!instance.engineStarted)
            return kEngineNotStarted;
        return action(instance);
    });
}

// The same for a call that changes the engine, refused while a scan reads it.
template <typename Action>
NBioAPI_RETURN changingEngine(NBioAPI_HANDLE handle, Action&& action)
{
    return withEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (instance.scans > 0)
            return kEngineBusy;
        return action(instance);
    });
}

// Counts an identification under way for as long as it runs.
class ScanUnderWay {
public:
    explicit ScanUnderWay(Instance& instance) : instance_(instance) { ++instance_.scans; }
    ~ScanUnderWay() { --instance_.scans; }
    ScanUnderWay(const ScanUnderWay&) = delete;
    ScanUnderWay& operator=(const ScanUnderWay&) = delete;

private:
    Instance& instance_;
};

std::filesystem::path pathFromUtf16(const char16_t* path)
{
    std::string utf8;
    for (const char16_t* p = path; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | c >> 6);
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += char(0xE0 | c >> 12);
            utf8 += char(0x80 | (c >> 6 & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | c >> 18);
            utf8 += char(0x80 | (c >> 12 & 0x3F));
            utf8 += char(0x80 | (c >> 6 & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return std::filesystem::path(utf8);
}

}  // namespace

READER_EXPORT NBioAPI_RETURN NBioAPI_InitIndexSearchEngine(NBioAPI_HANDLE handle)
{
    return withInstance(handle, [&](Instance& instance, auto&) -> NBioAPI_RETURN {
        if (instance.scans > 0)
            return kEngineBusy;
        if (instance.engineFails)
            return kEngineStartFailed;
        instance.engine.clear();
        instance.engineStarted = true;
        return kOk;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_TerminateIndexSearchEngine(NBioAPI_HANDLE handle)
{
    return changingEngine(handle, [](Instance& instance) {
        instance.engine.clear();
        instance.engineStarted = false;
        return NBioAPI_RETURN(kOk);
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_ClearIndexSearchDB(NBioAPI_HANDLE handle)
{
    return changingEngine(handle, [](Instance& instance) {
        instance.engine.clear();
        return NBioAPI_RETURN(kOk);
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_AddFIRToIndexSearchDB(NBioAPI_HANDLE handle, const InputTemplate* fir,
                                                           std::uint32_t userId, SearchSampleInfo* sampleInfo)
{
    return changingEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (!sampleInfo)
            return kInvalidPointer;
        MatchTemplate scratch;
        const MatchTemplate* fingerTemplate = nullptr;
        if (const std::uint32_t result = resolve(instance, fir, scratch, fingerTemplate); result != kOk)
            return result;
        return instance.engine.add(*fingerTemplate, userId, *sampleInfo);
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_IdentifyDataFromIndexSearchDB(NBioAPI_HANDLE handle, const InputTemplate* fir,
                                                                   std::uint32_t securityLevel, SearchMatchInfo* match,
                                                                   SearchCallbackInfo* callback)
{
    return withEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (!match)
            return kInvalidPointer;
        MatchTemplate scratch;
        const MatchTemplate* probe = nullptr;
        if (const std::uint32_t result = resolve(instance, fir, scratch, probe); result != kOk)
            return result;
        // The scan keeps its own copy: the callback may release the probe's handle.
        if (probe != &scratch) {
            scratch = *probe;
            probe = &scratch;
        }
        SearchEngine::Progress progress;
        if (callback && callback->CallBackType == 0 && callback->CallBackFunction) {
            progress = [callback](std::uint32_t position, std::uint32_t total, const SearchEngine::Key& sample) {
                SearchProgressInfo info{};
                info.TotalCount = total;
                info.ProgressPos = position;
                info.ID = sample.user;
                info.FingerID = sample.finger;
                info.SampleNumber = sample.sample;
                return callback->CallBackFunction(&info, callback->UserCallBackParam) == 0;
            };
        }
        SearchEngine::Key found;
        const ScanUnderWay scan(instance);
        const std::uint32_t result = instance.engine.identify(*probe, securityLevel, found, progress);
        if (result == kOk) {
            match->ID = found.user;
            match->FingerID = found.finger;
            match->SampleNumber = found.sample;
        }
        return result;
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_RemoveDataFromIndexSearchDB(NBioAPI_HANDLE handle, const SearchMatchInfo* key)
{
    return changingEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (!key)
            return kInvalidPointer;
        return instance.engine.remove({key->ID, key->FingerID, key->SampleNumber});
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_SaveIndexSearchDBToFile(NBioAPI_HANDLE handle, const char16_t* path)
{
    return withEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (!path || !*path)
            return kInvalidPointer;
        return instance.engine.save(pathFromUtf16(path));
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_LoadIndexSearchDBFromFile(NBioAPI_HANDLE handle, const char16_t* path)
{
    return changingEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (!path || !*path) {
            instance.engine.clear();
            return kInvalidPointer;
        }
        return instance.engine.load(pathFromUtf16(path));
    });
}

READER_EXPORT NBioAPI_RETURN NBioAPI_GetDataCountFromIndexSearchDB(NBioAPI_HANDLE handle, std::uint32_t* count)
{
    return withEngine(handle, [&](Instance& instance) -> NBioAPI_RETURN {
        if (!count)
            return kInvalidPointer;
        *count = instance.engine.count();
        return kOk;
    });
}
