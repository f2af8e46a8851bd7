#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ridgemark::shell {

enum class Job {
    None,     // no words: the workbench
    NoJob,    // a first word that is neither INSERE nor PROCURA: nothing is done
    Insere,   // enrol one finger of a client
    Procura,  // find the client a finger belongs to
};

// The command-line words (after the program path), read once into what each word is for:
// the run's ending, the job and the usage all read them from here. The first word is taken
// in any letter case; a missing word reads as empty; words beyond the job's are ignored.
// Words are kept as the bytes given (a path word is used as those bytes; a text word is
// converted from the code page by whoever uses it).
class JobWords {
public:
    JobWords() = default;
    // Implicit, so that whoever holds the words holds them read.
    JobWords(std::vector<std::string> words);
    JobWords(std::initializer_list<std::string> words) : JobWords(std::vector<std::string>(words)) {}

    Job job() const { return job_; }
    // "INSERE" or "PROCURA"; empty for no job.
    std::string_view jobName() const;
    const std::string& firstWord() const { return word(1); }

    const std::string& clientCode() const;  // INSERE word 2
    const std::string& fingerCode() const;  // INSERE word 3
    const std::string& nameFilter() const;  // INSERE word 4, PROCURA word 2
    std::filesystem::path resultFile() const;  // INSERE word 5, PROCURA word 3
    std::filesystem::path imageFile() const;   // INSERE word 6

    // How many words the job takes after its own (0 for no job), and the words beyond them.
    std::size_t taken() const;
    std::vector<std::string> ignored() const;

    std::size_t count() const { return words_.size(); }
    // The word of that number (from 1), or "" when there is none.
    const std::string& word(std::size_t number) const;

    // The usage lines of the jobs: "ridgemark INSERE <client code> ... <image file>".
    static std::string usageOf(Job job);

private:
    std::vector<std::string> words_;
    Job job_ = Job::None;
};

}  // namespace ridgemark::shell
