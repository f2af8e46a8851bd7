// The simulated reader's speed, through the program's binding as the program calls it:
// comparing two text templates (decoding both included) and identifying a finger among
// 100,000 stored samples.

#include "Takes.h"

#include "biometric/BiometricLibrary.h"
#include "biometric/TemplateInputs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace ridgemark;
using namespace ridgemark::readersim;

namespace {

// The reader libraries from <build>/bin, started.
struct Reader {
    Reader()
    {
        library.modules.BSPLibHandle = platform::DynamicLibrary::loadByBareName("NBioBSP.dll", RIDGEMARK_BIN_DIR);
        library.modules.ImgConvLibHandle = platform::DynamicLibrary::loadByBareName("NImgConv.dll", RIDGEMARK_BIN_DIR);
        library.bsp.LoadBSPFunctions();
        library.search.LoadIndexSearchFunctions();
        library.bsp.NBioAPI_Init();
        library.search.NBioAPI_InitIndexSearchEngine();
    }
    ~Reader()
    {
        library.search.NBioAPI_TerminateIndexSearchEngine();
        library.bsp.NBioAPI_Terminate();
        library.bsp.forgetFunctions();
        library.search.forgetFunctions();
    }
    biometric::BiometricLibrary library;
};

std::string captureText(const std::string& name, std::uint64_t take)
{
    return encodeText(encodeBinary(captureTemplate(Finger(name), 0, take)));
}

std::string enrolmentText(const std::string& name, std::uint64_t take)
{
    return encodeText(encodeBinary(enrolmentTemplate(Finger(name), 2, 0, take)));
}

// Comparisons of varied pairs, a new processed template every time: mostly different
// fingers, every fourth the same finger. With `oneProbe`, the batch search's scan instead:
// one processed template against each stored one in turn.
void compareTexts(benchmark::State& state, const std::vector<std::string>& probes, const std::vector<std::string>& stored,
                  bool oneProbe = false)
{
    Reader reader;
    std::size_t i = 0;
    std::uint64_t matches = 0;
    for (auto _ : state) {
        const std::size_t p = oneProbe ? (i / stored.size()) % probes.size() : i % probes.size();
        const std::size_t s = (i % 4 == 0) ? p : (p * 7 + i / probes.size() + 1) % stored.size();
        TextTemplateRecord first = biometric::ownTextRecord(probes[p]), second = biometric::ownTextRecord(stored[s]);
        const InputTemplate a = biometric::textInput(first), b = biometric::textInput(second);
        std::uint32_t matched = 0;
        NBioAPI_FIR_PAYLOAD payload{};
        benchmark::DoNotOptimize(reader.library.bsp.NBioAPI_VerifyMatch(&a, &b, &matched, &payload));
        matches += matched;
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["matched"] = benchmark::Counter(double(matches) / double(state.iterations()));
}

// 300 fingers: a second capture of each as the processed templates, and a first capture or
// an enrolment of each as the stored ones.
const std::pair<std::vector<std::string>, std::vector<std::string>>& textPairs(bool enrolled)
{
    static const auto make = [](bool enrolments) {
        std::vector<std::string> probes, stored;
        for (int f = 1; f <= 300; ++f) {
            const std::string name = "bench" + std::to_string(f);
            probes.push_back(captureText(name, 1));
            stored.push_back(enrolments ? enrolmentText(name, 0) : captureText(name, 0));
        }
        return std::pair{probes, stored};
    };
    static const auto captures = make(false), enrolments = make(true);
    return enrolled ? enrolments : captures;
}

void BM_VerifyMatch_TwoCaptureTexts(benchmark::State& state)
{
    compareTexts(state, textPairs(false).first, textPairs(false).second);
}
BENCHMARK(BM_VerifyMatch_TwoCaptureTexts);

void BM_VerifyMatch_CaptureAgainstEnrolmentText(benchmark::State& state)
{
    compareTexts(state, textPairs(true).first, textPairs(true).second);
}
BENCHMARK(BM_VerifyMatch_CaptureAgainstEnrolmentText);

// The batch search's scan: one capture against stored enrolments of two samples each.
void BM_VerifyMatch_ScanOneCaptureAgainstEnrolmentTexts(benchmark::State& state)
{
    compareTexts(state, textPairs(true).first, textPairs(true).second, true);
}
BENCHMARK(BM_VerifyMatch_ScanOneCaptureAgainstEnrolmentTexts);

// Identification among 100,000 stored samples (100,000 fingers captured once each), with
// the progress callback the program uses.
std::uint32_t NBIOAPI_CALL progressCallback(SearchProgressInfo* info, void* parameter)
{
    *static_cast<std::uint32_t*>(parameter) = info->ProgressPos + 1;
    return 0;
}

void BM_Identify_100000Samples(benchmark::State& state)
{
    constexpr std::uint32_t kSamples = 100000;
    Reader reader;
    for (std::uint32_t user = 1; user <= kSamples; ++user) {
        const std::string text = captureText("stored" + std::to_string(user), 0);
        TextTemplateRecord record = biometric::ownTextRecord(text);
        const InputTemplate input = biometric::textInput(record);
        SearchSampleInfo info{};
        if (reader.library.search.NBioAPI_AddFIRToIndexSearchDB(&input, user, &info) != 0) {
            state.SkipWithError("adding failed");
            return;
        }
    }
    const std::string probe = captureText("stored77777", 1);
    std::uint32_t found = 0, progress = 0;
    for (auto _ : state) {
        TextTemplateRecord record = biometric::ownTextRecord(probe);
        const InputTemplate input = biometric::textInput(record);
        SearchMatchInfo match{};
        SearchCallbackInfo callback{0, progressCallback, &progress};
        if (reader.library.search.NBioAPI_IdentifyDataFromIndexSearchDB(&input, 5, &match, &callback) == 0)
            found = match.ID;
    }
    state.counters["found"] = found;
    state.counters["progress"] = progress;
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Identify_100000Samples)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
