#include "shell/JobWords.h"

#include "platform/Conversions.h"

#include <array>

namespace ridgemark::shell {

namespace {

// What a word after the job's own is for.
enum class Meaning { ClientCode, FingerCode, NameFilter, ResultFile, ImageFile };

std::string_view labelOf(Meaning meaning)
{
    switch (meaning) {
    case Meaning::ClientCode: return "client code";
    case Meaning::FingerCode: return "finger code";
    case Meaning::NameFilter: return "name filter";
    case Meaning::ResultFile: return "result file";
    case Meaning::ImageFile: return "image file";
    }
    return "word";
}

// What each job's words after its own are, in order: the one table of the command line.
struct JobForm {
    Job job;
    std::string_view name;
    std::array<Meaning, 5> words;
    std::size_t taken;
};

constexpr std::array<JobForm, 2> kForms{{
    {Job::Insere,
     "INSERE",
     {Meaning::ClientCode, Meaning::FingerCode, Meaning::NameFilter, Meaning::ResultFile, Meaning::ImageFile},
     5},
    {Job::Procura, "PROCURA", {Meaning::NameFilter, Meaning::ResultFile}, 2},
}};

const JobForm* formOf(Job job)
{
    for (const JobForm& form : kForms)
        if (form.job == job)
            return &form;
    return nullptr;
}

// The number of the word of that meaning in the job's form, or 0 when the job has none.
std::size_t numberOf(Job job, Meaning meaning)
{
    if (const JobForm* form = formOf(job))
        for (std::size_t index = 0; index < form->taken; ++index)
            if (form->words[index] == meaning)
                return index + 2;
    return 0;
}

const std::string kMissing;

}  // namespace

JobWords::JobWords(std::vector<std::string> words) : words_(std::move(words))
{
    if (words_.empty())
        return;
    job_ = Job::NoJob;
    const std::string first = platform::UpperCaseAscii(words_.front());
    for (const JobForm& form : kForms)
        if (first == form.name)
            job_ = form.job;
}

std::string_view JobWords::jobName() const
{
    const JobForm* form = formOf(job_);
    return form ? form->name : std::string_view();
}

const std::string& JobWords::word(std::size_t number) const
{
    return number >= 1 && number <= words_.size() ? words_[number - 1] : kMissing;
}

const std::string& JobWords::clientCode() const { return word(numberOf(job_, Meaning::ClientCode)); }
const std::string& JobWords::fingerCode() const { return word(numberOf(job_, Meaning::FingerCode)); }
const std::string& JobWords::nameFilter() const { return word(numberOf(job_, Meaning::NameFilter)); }
std::filesystem::path JobWords::resultFile() const { return word(numberOf(job_, Meaning::ResultFile)); }
std::filesystem::path JobWords::imageFile() const { return word(numberOf(job_, Meaning::ImageFile)); }

std::size_t JobWords::taken() const
{
    const JobForm* form = formOf(job_);
    return form ? form->taken : 0;
}

std::vector<std::string> JobWords::ignored() const
{
    const std::size_t used = taken() + 1;
    if (job_ == Job::None || job_ == Job::NoJob || words_.size() <= used)
        return {};
    return {words_.begin() + static_cast<std::ptrdiff_t>(used), words_.end()};
}

std::string JobWords::usageOf(Job job)
{
    const JobForm* form = formOf(job);
    if (!form)
        return "ridgemark";
    std::string usage = "ridgemark " + std::string(form->name);
    for (std::size_t index = 0; index < form->taken; ++index)
        usage += " <" + std::string(labelOf(form->words[index])) + ">";
    return usage;
}

}  // namespace ridgemark::shell
