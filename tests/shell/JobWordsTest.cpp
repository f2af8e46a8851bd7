/*
 * Checks how a list of words becomes a job and its fields. Each row of a table is read by a fresh
 * JobWords, whose answers are compared one by one, leftovers included. A second test covers the
 * usage lines and the job names, which come back in capitals whatever the case typed.
 */
#include "shell/JobWords.h"

#include <gtest/gtest.h>

using namespace ridgemark::shell;
using Words = std::vector<std::string>;

TEST(JobWords, EachWordIsReadForWhatItIs)
{
    struct Case {
        Words words;
        Job job;
        std::string clientCode, fingerCode, nameFilter, resultFile, imageFile;
        Words ignored;
    };
    // Fields are filled by position alone. In the row with "Maria", "da", the word da lands in the
    // result file and resultado.txt in the image file, leaving dedo.jpg over. An unknown first
    // word gives NoJob and fills nothing, not even ignored.
    const Case cases[] = {
        {{}, Job::None, "", "", "", "", "", {}},
        {{"INSERE", "42", "1", "Maria", "r.txt", "d.jpg"}, Job::Insere, "42", "1", "Maria", "r.txt", "d.jpg", {}},
        {{"insere", "42"}, Job::Insere, "42", "", "", "", "", {}},
        {{"Procura", "_", "r.txt"}, Job::Procura, "", "", "_", "r.txt", "", {}},
        // A name filter with a blank left unquoted shifts the words; the rest is ignored.
        {{"INSERE", "275", "1", "Maria", "da", "resultado.txt", "dedo.jpg"}, Job::Insere, "275", "1", "Maria", "da",
         "resultado.txt", {"dedo.jpg"}},
        {{"PROCURA", "Jo\xE3o", "r.txt", "x", "y"}, Job::Procura, "", "", "Jo\xE3o", "r.txt", "", {"x", "y"}},
        {{"CADASTRA", "42", "1"}, Job::NoJob, "", "", "", "", "", {}},
        {{"INSERÉ"}, Job::NoJob, "", "", "", "", "", {}},  // only ASCII letters change case
    };
    for (const Case& c : cases) {
        const JobWords words(c.words);
        SCOPED_TRACE(words.firstWord());
        EXPECT_EQ(words.job(), c.job);
        EXPECT_EQ(words.clientCode(), c.clientCode);
        EXPECT_EQ(words.fingerCode(), c.fingerCode);
        EXPECT_EQ(words.nameFilter(), c.nameFilter);
        EXPECT_EQ(words.resultFile(), c.resultFile);
        EXPECT_EQ(words.imageFile(), c.imageFile);
        EXPECT_EQ(words.ignored(), c.ignored);
        EXPECT_EQ(words.count(), c.words.size());
    }
}

TEST(JobWords, TheUsageIsWrittenFromTheSameForms)
{
    EXPECT_EQ(JobWords::usageOf(Job::Insere),
              "ridgemark INSERE <client code> <finger code> <name filter> <result file> <image file>");
    EXPECT_EQ(JobWords::usageOf(Job::Procura), "ridgemark PROCURA <name filter> <result file>");
    EXPECT_EQ(JobWords(Words{"procura"}).jobName(), "PROCURA");
    // Two, although no word follows the job here: the number comes from the form, not from the
    // words given.
    EXPECT_EQ(JobWords(Words{"procura"}).taken(), 2u);
    EXPECT_EQ(JobWords(Words{"x"}).jobName(), "");
}
