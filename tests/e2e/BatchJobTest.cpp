// The batch jobs end to end, as the office system calls them: the real program, the
// simulated reader following a script, a real embedded Firebird database, and every file,
// message, row and exit status each call leaves behind.

#include "OfficeSystem.h"

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// These words are not an image, so an untouched bitmap is recognised by its exact bytes and could
// never pass holdsImageOfFormat as a new capture.
constexpr char kOldBitmap[] = "bitmap anterior";
// Stands for "Erro ao abrir base de dados para gravar digital." + CR CR + the error's text.
constexpr char kOpeningErrorMessage[] = "<opening error>";
// Ends in two bare carriage returns with no line feed. JobOutcome puts the database library's own
// text after it to build the whole expected message.
constexpr char kOpeningErrorPrefix[] = "Erro ao abrir base de dados para gravar digital.\r\r";

// Both halves must hold: the format the reader detects and a successful decode. The format is
// asked first, while the image is still unread. A missing or unreadable file gives false, so
// callers need no separate check that it exists.
bool holdsImageOfFormat(const fs::path& file, const char* format)
{
    QImageReader reader(QString::fromStdString(file.string()));
    return reader.format() == format && !reader.read().isNull();
}

// Files of the folder whose names begin with stem (a result file and any temporary of it).
std::vector<std::string> filesBeginningWith(const fs::path& folder, const std::string& stem)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The stem may stand anywhere in the name. That is how KilledRun sees the lock file
        // .resultado.txt.ridgemark-lock, whose name starts with a dot. The folder is listed in no
        // fixed order, so sort the names before comparing a list of more than one.
        if (name.find(stem) != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// Fixture of every test in this file. GoogleTest builds a new one for each test and each
// parameter, so files, registers and rows never carry over from one case to the next.
class BatchJob : public ::testing::Test {
protected:
    std::string databaseFile() const { return (folder / "SISTEMA.FDB").string(); }

    // What an earlier run left: a result file and a temporary bitmap.
    void oldFilesOfAnEarlierRun()
    {
        folder.write("resultado.txt", kOldResult);
        // folder.write is given names inside the folder, so the bitmap's full path is first made
        // relative to it.
        folder.write(office.temporaryBitmap().lexically_relative(folder.path()), kOldBitmap);
    }

    // An empty optional means there is no file, which the tests tell apart from a file with other
    // contents.
    std::optional<std::string> resultFile() const { return fileBytes(folder / "resultado.txt"); }

    // Must stay declared above office. Members are built in this order and destroyed in reverse,
    // and office's initialiser uses the folder both directly and through databaseFile().
    TestFolder folder;
    OfficeSystem office{folder, databaseFile()};
};

// ---------------------------------------------------------------- outcomes and bad input

enum class Bitmap { Absent, Finger, Old };
// What became of the earlier result file that oldFilesOfAnEarlierRun lays down: deleted with
// nothing in its place, still holding the old bytes, or replaced by the bytes in resultBytes.
enum class ResultFile { Gone, Kept, Written };

// The defaults describe a run that exits 0, shows nothing, deletes the earlier result, leaves the
// earlier bitmap alone and adds no row, so a table row names just what differs. Designated
// initialisers must follow the order of declaration, so moving a field here can stop the tables
// compiling.
struct JobCase {
    const char* name;
    const char* script;
    std::vector<std::string> words;
    int exitStatus = 0;
    std::vector<std::string> messages;  // every message, in order
    const char* error = nullptr;        // a text the error report holds; none without a report
    ResultFile result = ResultFile::Gone;
    std::string resultBytes;            // when written: the exact bytes
    Bitmap bitmap = Bitmap::Old;
    bool jpeg = false;                  // a JPEG of the finger at dedo.jpg afterwards
    int rowsAdded = 0;
    bool databaseAbsent = false;        // SYS_INFO.INI names a database that is not there
    bool withoutReaderLibraries = false;
    // The outcome report's line (RIDGEMARK_OUTCOME); for "error ..." the beginning of it.
    std::string report;
};

// GoogleTest finds this by the argument's type and prints the case's name in failures instead of a
// dump of the struct's bytes. The other PrintTo functions below do the same for their types.
void PrintTo(const JobCase& job, std::ostream* out) { *out << job.name; }

// In order: command, client code 7, finger code 1, name filter, result path, image path. The
// filter "_" stands for any one first character, so it keeps every client with a name.
const std::vector<std::string> kInsere7 = {"INSERE", "7", "1", "_", "resultado.txt", "dedo.jpg"};

// Every row of the table of files left behind, and the outcomes around it.
const JobCase kOutcomes[] = {
    {.name = "InsereEnrolmentTimesOut", .script = "timeout", .words = kInsere7, .result = ResultFile::Written,
     .resultBytes = "Digital n\xE3o cadastrada, tente novamente!\r\n", .bitmap = Bitmap::Absent, .report = "enrolment-failed Digital nao cadastrada, tente novamente!"},
    {.name = "InsereEnrolmentCancelled", .script = "cancel", .words = kInsere7, .result = ResultFile::Written,
     .resultBytes = "Digital n\xE3o cadastrada, tente novamente!\r\n", .bitmap = Bitmap::Absent, .report = "enrolment-failed Digital nao cadastrada, tente novamente!"},
    {.name = "InsereReaderFailsToOpen", .script = "open-fail", .words = kInsere7, .result = ResultFile::Written,
     .resultBytes = "Dispositivo Falhou!!!\r\n", .bitmap = Bitmap::Absent, .report = "enrolment-failed Dispositivo Falhou!!!"},
    {.name = "InsereWithoutClientCode", .script = "bob", .words = {"INSERE", "", "1", "_", "resultado.txt", "dedo.jpg"},
     .result = ResultFile::Written, .resultBytes = "N\xFAmero de Usu\xE1rio n\xE3o identificado\r\n",
     .bitmap = Bitmap::Absent, .report = "enrolment-failed Numero de Usuario nao identificado"},
    {.name = "InsereDatabaseNotOpened", .script = "bob", .words = kInsere7, .exitStatus = 1,
     .messages = {kOpeningErrorMessage},
     .bitmap = Bitmap::Finger, .jpeg = true, .databaseAbsent = true, .report = "database-unavailable"},
    {.name = "InsereDuplicate", .script = "alice", .words = kInsere7,
     .messages = {"Digital já encontrada no cadastro de código 000042. Procedimento abortado."},
     .bitmap = Bitmap::Finger, .jpeg = true, .report = "duplicate 42"},
    {.name = "InsereStored", .script = "bob", .words = kInsere7, .messages = {"Digital cadastrada com sucesso"},
     .bitmap = Bitmap::Finger, .jpeg = true, .rowsAdded = 1, .report = "stored"},
    {.name = "InsereInMixedCase", .script = "alice", .words = {"Insere", "7", "1", "_", "resultado.txt", "dedo.jpg"},
     .messages = {"Digital já encontrada no cadastro de código 000042. Procedimento abortado."},
     .bitmap = Bitmap::Finger, .jpeg = true, .report = "duplicate 42"},
    {.name = "ProcuraCaptureTimesOut", .script = "timeout", .words = kProcura, .report = "capture-failed"},
    {.name = "ProcuraReaderFailsToOpen", .script = "open-fail", .words = kProcura, .messages = {"Dispositivo Falhou!!!"}, .report = "capture-failed"},
    {.name = "ProcuraMatch", .script = "alice", .words = kProcura, .result = ResultFile::Written, .resultBytes = "42\r\n", .report = "found 42"},
    {.name = "ProcuraInLowerCaseWithExtraWords", .script = "alice",
     .words = {"procura", "_", "resultado.txt", "mais", "palavras"}, .result = ResultFile::Written,
     .resultBytes = "42\r\n", .report = "found 42"},
    {.name = "ProcuraNoMatch", .script = "bob", .words = kProcura, .messages = {"Digital não encontrada."}, .report = "not-found"},
    {.name = "ProcuraDatabaseNotOpened", .script = "alice", .words = kProcura, .exitStatus = 1,
     .messages = {kOpeningErrorMessage},
     .databaseAbsent = true, .report = "database-unavailable"},
    {.name = "InsereWithoutReaderLibraries", .script = "alice", .words = kInsere7, .exitStatus = 1,
     .messages = {"LoadLibrary failed !!!"},
     .result = ResultFile::Written, .resultBytes = "Dispositivo Falhou!!!\r\n", .bitmap = Bitmap::Absent,
     .withoutReaderLibraries = true, .report = "setup-failed LoadLibrary failed !!!"},
    {.name = "ProcuraWithoutReaderLibraries", .script = "alice", .words = kProcura, .exitStatus = 1,
     .messages = {"LoadLibrary failed !!!", "Dispositivo Falhou!!!"}, .withoutReaderLibraries = true,
     .report = "setup-failed LoadLibrary failed !!!"},
};

// The bitmap column shows how far an INSERE came. Old means it ended before the earlier bitmap was
// removed, Absent that the bitmap was removed but no finger captured, Finger that the capture was
// done and a later step failed. PROCURA leaves the bitmap alone, so its rows keep the default. A
// result is Kept where the words do not name resultado.txt as the result path, as in InsereAlone.
const JobCase kBadInput[] = {
    {.name = "FirstWordIsNoCommand", .script = "alice", .words = {"CADASTRA", "7", "1", "_", "resultado.txt", "dedo.jpg"},
     .result = ResultFile::Kept, .report = "no-job"},
    {.name = "FingerCodeNotAWholeNumber", .script = "bob", .words = {"INSERE", "7", "um", "_", "resultado.txt", "dedo.jpg"},
     .exitStatus = 1, .error = "'um' is not a valid integer value", .bitmap = Bitmap::Absent, .report = "error 'um' is not a valid integer value"},
    {.name = "ClientCodeNotAWholeNumber", .script = "bob", .words = {"INSERE", "4x2", "1", "_", "resultado.txt", "dedo.jpg"},
     .exitStatus = 1, .error = "'4x2' is not a valid integer value", .bitmap = Bitmap::Absent, .report = "error '4x2' is not a valid integer value"},
    // The database is not there either: the run must end before it would say so.
    {.name = "EmptyImagePath", .script = "bob", .words = {"INSERE", "7", "1", "_", "resultado.txt", ""},
     .exitStatus = 1, .error = "Cannot create file \"\"", .bitmap = Bitmap::Finger, .databaseAbsent = true, .report = "error Cannot create file \"\". No file name given."},
    // Found out before the reader is used: nobody is asked for a finger in vain.
    {.name = "ImagePathInAMissingFolder", .script = "bob",
     .words = {"INSERE", "7", "1", "_", "resultado.txt", "sem-pasta/dedo.jpg"}, .exitStatus = 1,
     .error = "sem-pasta/dedo.jpg", .bitmap = Bitmap::Absent, .report = "error Cannot create file \"sem-pasta/dedo.jpg\"."},
    // Refused with the result path's lock, before the enrolment would remove the earlier bitmap.
    {.name = "ResultFolderMissingForAnEnrolment", .script = "timeout",
     .words = {"INSERE", "7", "1", "_", "sem-pasta/resultado.txt", "dedo.jpg"}, .exitStatus = 1,
     .error = "sem-pasta/resultado.txt", .result = ResultFile::Kept, .bitmap = Bitmap::Old, .report = "error Cannot create file \"sem-pasta/resultado.txt\"."},
    {.name = "ResultFileUnwritableAfterAMatch", .script = "alice", .words = {"PROCURA", "_", "sem-pasta/resultado.txt"},
     .exitStatus = 1, .error = "sem-pasta/resultado.txt", .result = ResultFile::Kept, .report = "error Cannot create file \"sem-pasta/resultado.txt\"."},
    {.name = "ResultFileIsAFolder", .script = "alice", .words = {"PROCURA", "_", "windows"}, .exitStatus = 1,
     .error = "windows", .result = ResultFile::Kept, .report = "error Cannot create file \"windows\". It is a folder."},
    {.name = "InsereAlone", .script = "bob", .words = {"INSERE"}, .exitStatus = 1,
     .error = "'' is not a valid integer value", .result = ResultFile::Kept, .bitmap = Bitmap::Absent, .report = "error '' is not a valid integer value"},
    {.name = "InsereWithoutFilterResultFileAndImage", .script = "bob", .words = {"INSERE", "7", "1"}, .exitStatus = 1,
     .error = "Cannot create file \"\"", .result = ResultFile::Kept, .bitmap = Bitmap::Finger, .report = "error Cannot create file \"\". No file name given."},
    {.name = "ProcuraAloneFindingNobody", .script = "bob", .words = {"PROCURA"}, .messages = {"Digital não encontrada."},
     .result = ResultFile::Kept, .report = "not-found"},
    // A match has nowhere to go without a result-file path: an error, never a silent loss.
    {.name = "ProcuraAloneFindingAClient", .script = "alice", .words = {"PROCURA"}, .exitStatus = 1,
     .error = "Cannot create file \"\". No file name given.", .result = ResultFile::Kept, .report = "error Cannot create file \"\". No file name given."},
};

// Both tables run through the one test body, so a new row in either is checked for every kind of
// trace and not just for the one it was added for.
class JobOutcome : public BatchJob, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobOutcome, LeavesExactlyWhatTheOfficeSystemExpects)
{
    const JobCase& job = GetParam();
    office.addUsualRegister();
    // Laid down before the run so that "kept" and "deleted" can be told apart afterwards. Without
    // the old files, a run that forgot to delete would look the same as one that did.
    oldFilesOfAnEarlierRun();
    const std::size_t rowsBefore = office.storedCount();
    const std::string absentDatabase = (folder / "AUSENTE.FDB").string();
    // Comes after the register has been filled and counted, so that the setup works on the real
    // database and just the program's run meets the missing one.
    if (job.databaseAbsent)
        office.nameDatabase(absentDatabase);
    // Stays empty for rows that use the usual program. A path is filled in just for the copy made
    // below.
    fs::path program;
    if (job.withoutReaderLibraries) {
        // A copy of the program in a folder of its own has no reader libraries beside it.
        fs::create_directory(folder / "programa");
        program = folder / "programa" / "ridgemark";
        fs::copy_file(binaryFolder() / "ridgemark", program);
    }

    const fs::path report = folder / "desfecho.txt";
    const JobRun run = office.run(job.script, job.words, program, {{"RIDGEMARK_OUTCOME", report.string()}});

    EXPECT_EQ(run.exitStatus, job.exitStatus) << run.standardError;
    // A copy, because the table is constant and its placeholder must be swapped for text known
    // only now: the error names a path in this test's own folder. "<opening error>" becomes the
    // prefix plus what openingErrorOf gets for the same absent file. Should that file open after
    // all, "it opened" makes the comparison fail with a readable reason.
    std::vector<std::string> messages = job.messages;
    for (auto& message : messages)
        if (message == kOpeningErrorMessage)
            message = kOpeningErrorPrefix + office.openingErrorOf(absentDatabase).value_or("it opened");
    EXPECT_EQ(run.texts(MessageKind::Message), messages);
    const auto errors = run.texts(MessageKind::Error);
    if (job.error) {
        // Must be an ASSERT: it ends the test when the list is empty, before front() is called on
        // it.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors.front().find(job.error), std::string::npos) << errors.front();
    } else {
        // The streamed text is evaluated only when the check fails, that is when there is a first
        // error to show, so front() is not reached on an empty list.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    switch (job.result) {
    case ResultFile::Gone: EXPECT_EQ(resultFile(), std::nullopt); break;
    // The optional is compared with the bytes directly, so a missing file fails the check rather
    // than being dereferenced.
    case ResultFile::Kept: EXPECT_EQ(resultFile(), kOldResult); break;
    case ResultFile::Written: EXPECT_EQ(resultFile(), job.resultBytes); break;
    }
    switch (job.bitmap) {
    case Bitmap::Absent: EXPECT_FALSE(fs::exists(office.temporaryBitmap())); break;
    case Bitmap::Old: EXPECT_EQ(fileBytes(office.temporaryBitmap()), kOldBitmap); break;
    case Bitmap::Finger: EXPECT_TRUE(holdsImageOfFormat(office.temporaryBitmap(), "bmp")); break;
    }
    if (job.jpeg)
        EXPECT_TRUE(holdsImageOfFormat(folder / "dedo.jpg", "jpeg"));
    else
        EXPECT_FALSE(fs::exists(folder / "dedo.jpg"));
    // Checked for every row: a path into a missing folder must end in an error, not in the program
    // creating that folder.
    EXPECT_FALSE(fs::exists(folder / "sem-pasta"));
    EXPECT_EQ(office.storedCount(), rowsBefore + static_cast<std::size_t>(job.rowsAdded));

    // One line of ASCII, the outcome's words.
    const auto line = fileBytes(report);
    // Ends the test before the optional is dereferenced below.
    ASSERT_TRUE(line) << "no outcome report";
    // Needed for the next check. On an empty report find gives npos, and size() - 1 wraps round to
    // the same value, so the two would compare equal and an empty file would pass as one line.
    ASSERT_FALSE(line->empty());
    // The first newline must also be the last byte, which proves both that the line is ended and
    // that there is no second one.
    EXPECT_EQ(line->find('\n'), line->size() - 1) << *line;
    // Allows 0x20 to 0x7E and the newline. This is why the tables' reports say "nao" where the
    // result file says "n\xE3o". The byte 0xE3 fails whether char is signed (negative, below 0x20)
    // or unsigned (above 0x7F).
    EXPECT_TRUE(std::all_of(line->begin(), line->end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }))
        << *line;
    // rfind with position 0 looks at the start alone, so it is a prefix test. Error rows may stop
    // early, leaving room for a further reason after the file name. Other rows are compared whole:
    // "found 42" does not accept "found 420".
    if (job.report.rfind("error ", 0) == 0)
        EXPECT_EQ(line->rfind(job.report, 0), 0u) << *line;
    else
        EXPECT_EQ(*line, job.report + "\n");
}

// The case's name becomes part of the test's name, so it must be unique within its table and hold
// only ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, JobOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(BadInput, JobOutcome, ::testing::ValuesIn(kBadInput),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- what is stored

TEST_F(BatchJob, AStoredFingerIsTheEnrolledTemplateWithItsJpegAndIsFoundAfterwards)
{
    office.addUsualRegister();
    const JobRun stored = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"});
    ASSERT_EQ(stored.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});

    const auto rows = office.storedRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const StoredRow& r) { return r.matricula == 250; });
    // Stops here if client 250 has no row, since row is dereferenced below.
    ASSERT_NE(row, rows.end());
    // Finger code 1 offers the enrolment window's slot 5, which is finger number 6.
    EXPECT_EQ(row->digital, readerTemplate("bob", {"--enrol", "6"}));
    // The database must hold the very bytes of the file, not a second encoding of the same
    // picture.
    EXPECT_EQ(row->imagem, fileBytes(folder / "dedo.jpg"));
    const QImage jpeg(QString::fromStdString((folder / "dedo.jpg").string()), "JPEG");
    const QImage bitmap(QString::fromStdString(office.temporaryBitmap().string()), "BMP");
    ASSERT_FALSE(jpeg.isNull());
    // Only the sizes are compared. JPEG loses detail, so its pixels need not equal the bitmap's.
    EXPECT_EQ(jpeg.size(), bitmap.size());

    // A new capture of the same finger must match what was just stored. The result file gives the
    // plain code, "250", where a duplicate message would show 000250.
    const JobRun found = office.run("bob", {"PROCURA", "_", "resultado.txt"});
    EXPECT_TRUE(found.showedNothing()) << found.standardError;
    EXPECT_EQ(resultFile(), "250\r\n");
}

// ---------------------------------------------------------------- de-duplication and search rules

struct DuplicateCode {
    int code;
    const char* shown;
};

void PrintTo(const DuplicateCode& code, std::ostream* out) { *out << code.code; }

class DuplicateMessage : public BatchJob, public ::testing::WithParamInterface<DuplicateCode> {};

TEST_P(DuplicateMessage, ShowsTheClientCodeZeroPaddedToSixDigits)
{
    const auto [code, shown] = GetParam();
    // The first client owns alice's finger and client 99 then tries to enrol it, so the code shown
    // must be the owner's and not the one given on the command line.
    office.addClients({{code, "Cliente " + std::to_string(code)}, {99, "Cliente novo"}});
    office.store(code, storedFingerprint("alice"));
    const JobRun run = office.run("alice", {"INSERE", "99", "2", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.texts(MessageKind::Message),
              std::vector<std::string>{std::string("Digital já encontrada no cadastro de código ") + shown
                                       + ". Procedimento abortado."});
    // Just the row stored above: the refused finger was not added.
    EXPECT_EQ(office.storedCount(), 1u);
}

// Six digits is a least width, not a limit: 7 is shown as 000007, 123456 fills it exactly, and
// 1234567 keeps all seven digits.
INSTANTIATE_TEST_SUITE_P(Codes, DuplicateMessage,
                         ::testing::Values(DuplicateCode{42, "000042"}, DuplicateCode{7, "000007"},
                                           DuplicateCode{123456, "123456"}, DuplicateCode{1234567, "1234567"}));

TEST_F(BatchJob, SeveralMatchingRowsGiveTheLowestClientCodeWithoutAddedZeros)
{
    office.addClients(OfficeSystem::numberedClients(1, 6000));
    std::vector<StoredTemplate> stored;
    const auto others = storedFingerprints("outro", 1, 40);
    // Clients 1 to 40 get other people's fingers: k = 0 gives client 1 the first one. Their codes
    // include lower ones than 77, so taking the lowest code without comparing fingers would give
    // 1.
    for (int k = 0; k < 40; ++k)
        stored.push_back({k + 1, others[static_cast<std::size_t>(k)], {}});
    // Added out of order, each an enrolment of its own session.
    stored.push_back({5000, readerTemplate("alice", {"--enrol", "1", "--seed", "3"}), {}});
    // The lowest of alice's three codes is stored between the other two. Neither the first match
    // stored (5000) nor the last (901) is the right answer, so 77 has to come from comparing
    // codes.
    stored.push_back({77, readerTemplate("alice", {"--enrol", "2", "--seed", "4"}), {}});
    stored.push_back({901, readerTemplate("alice", {"--enrol", "3", "--seed", "5"}), {}});
    office.storeMany(stored);

    const JobRun run = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.showedNothing());
    EXPECT_EQ(resultFile(), "77\r\n");
}

TEST_F(BatchJob, AStoredTemplateTheLibraryCannotReadIsNoMatchAndTheScanGoesOn)
{
    office.addClients(OfficeSystem::numberedClients(1, 100));
    std::string damaged = storedFingerprint("alice");
    // Changes one character in the middle and keeps the length. An 'A' turns into 'B' and anything
    // else into 'A', so the text differs from the original whatever stood there.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    const std::string alice = storedFingerprint("alice");
    // The three unreadable templates, one altered, one cut short and one plain text, have lower
    // codes than the good one. A scan that stopped at one of them, or took it for a match, would
    // not arrive at 60.
    office.storeMany({{3, damaged, {}},
                      {4, alice.substr(0, alice.size() - 4), {}},
                      {5, "isto não é uma digital", {}},
                      {60, alice, {}}});
    const JobRun found = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_TRUE(found.showedNothing()) << found.standardError;
    EXPECT_EQ(resultFile(), "60\r\n");

    // Without the readable one nobody is found, and enrolment stores the finger.
    office.database().execute("DELETE FROM TB_BIOMETRICA3 WHERE BIOMETRICA_MATRICULA = 60");
    const JobRun notFound = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(notFound.texts(MessageKind::Message), std::vector<std::string>{"Digital não encontrada."});
    // The result of the search before, "60", must be gone too, or the office system would read it
    // as this run's answer.
    EXPECT_EQ(resultFile(), std::nullopt);
    const JobRun enrolled = office.run("alice", {"INSERE", "60", "1", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(enrolled.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});
    // The three unreadable rows plus the newly enrolled one.
    EXPECT_EQ(office.storedCount(), 4u);
}

// ---------------------------------------------------------------- name filters

struct NameFilterCase {
    const char* name;    // of the client whose fingerprint is alice's
    const char* filter;
    bool found;
};

void PrintTo(const NameFilterCase& filter, std::ostream* out)
{
    *out << "'" << filter.filter << "' on '" << filter.name << "'";
}

class NameFilter : public BatchJob, public ::testing::WithParamInterface<NameFilterCase> {
protected:
    // alice's fingerprint under client 500 of the given name; others under named clients.
    void registerWithAliceUnder(const std::string& name)
    {
        // The fixed clients have names close to the cases' own, so some filters keep one of them
        // as well. "Mário" keeps client 504, yet nothing is found, because that finger is not
        // alice's. Just client 500 can ever be the answer.
        office.addClients({{500, name},
                           {501, "Maria Aparecida"},
                           {502, "Joana Darc Sousa"},
                           {503, "Josefa Lima"},
                           {504, "Mário Silva"}});
        const auto others = storedFingerprints("outro", 1, 4);
        office.storeMany({{500, storedFingerprint("alice"), {}},
                          {501, others[0], {}},
                          {502, others[1], {}},
                          {503, others[2], {}},
                          {504, others[3], {}}});
    }
};

TEST_P(NameFilter, ComparesOnlyTheClientsWhoseNameBeginsWithIt)
{
    const NameFilterCase& filter = GetParam();
    registerWithAliceUnder(filter.name);
    const JobRun run = office.run("alice", {"PROCURA", filter.filter, "resultado.txt"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    if (filter.found) {
        EXPECT_TRUE(run.texts(MessageKind::Message).empty());
        EXPECT_EQ(resultFile(), "500\r\n");
    } else {
        EXPECT_EQ(run.texts(MessageKind::Message), std::vector<std::string>{"Digital não encontrada."});
        EXPECT_EQ(resultFile(), std::nullopt);
    }
}

// The filter works as a LIKE pattern for the start of the name. In "J_sé A" the "_" takes the "o",
// while "J_se" fails because "e" is not "é". "Ana 100%" also keeps "Ana 100 Pereira", since "%"
// may stand for nothing. "Lima" fails because it is not at the start, whereas "%Araújo" may begin
// anywhere. An empty filter keeps everyone, and apostrophes and backslashes are ordinary
// characters.
INSTANTIATE_TEST_SUITE_P(
    Filters, NameFilter,
    ::testing::Values(NameFilterCase{"Maria da Graça Lima", "_", true},
                      NameFilterCase{"Maria da Graça Lima", "", true},
                      NameFilterCase{"Maria da Graça Lima", "Maria", true},
                      NameFilterCase{"Maria da Graça Lima", "Maria da Graça", true},
                      NameFilterCase{"Maria da Graça Lima", "Lima", false},
                      NameFilterCase{"Maria da Graça Lima", "Mário", false},
                      NameFilterCase{"Joana D'Arc Sousa", "Joana D'", true},
                      NameFilterCase{"Joana D'Arc Sousa", "Joana D'Arc S", true},
                      NameFilterCase{"Joana Darc Sousa", "Joana D'", false},
                      NameFilterCase{"O'Neil Bastos", "O'", true},
                      NameFilterCase{"José Araújo", "José", true},
                      NameFilterCase{"José Araújo", "Jose", false},
                      NameFilterCase{"José Araújo", "J_sé A", true},
                      NameFilterCase{"José Araújo", "J_se", false},
                      NameFilterCase{"José Araújo", "Jo%újo", true},
                      NameFilterCase{"José Araújo", "%Araújo", true},
                      NameFilterCase{"José Araújo", "%Silva", false},
                      NameFilterCase{"Ana 100% Pereira", "Ana 100%", true},
                      NameFilterCase{"Ana 100 Pereira", "Ana 100%", true},
                      NameFilterCase{"Ana_Pereira", "Ana_", true},
                      NameFilterCase{"AnaXPereira", "Ana_", true},
                      NameFilterCase{"Ana\\Pereira", "Ana\\", true}));

TEST_F(BatchJob, EnrolmentRefusesOnlyFingersOfClientsTheFilterKeeps)
{
    office.addClients({{500, "Maria da Graça Lima"}, {504, "Mário Silva"}});
    office.store(500, storedFingerprint("alice"));

    // alice's finger already belongs to client 500, but the filter "Mário" leaves only client 504
    // to compare with, so it is stored a second time.
    const JobRun elsewhere = office.run("alice", {"INSERE", "504", "1", "Mário", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(elsewhere.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});
    // With "Maria" client 500 is compared, and the same finger is now refused under that code.
    const JobRun same = office.run("alice", {"INSERE", "504", "2", "Maria", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(same.texts(MessageKind::Message),
              std::vector<std::string>{"Digital já encontrada no cadastro de código 000500. Procedimento abortado."});
    // The client's own earlier finger counts too.
    const JobRun again = office.run("alice", {"INSERE", "504", "3", "Mário", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(again.texts(MessageKind::Message),
              std::vector<std::string>{"Digital já encontrada no cadastro de código 000504. Procedimento abortado."});
    // The row stored at the start and the one from the first call. The two refused calls added
    // nothing.
    EXPECT_EQ(office.storedCount(), 2u);
}

// ---------------------------------------------------------------- the progress display

// When the window catches up during a scan, and an empty register, are a table in-process
// (tests/shell/ScanProgressTest.cpp).

// ---------------------------------------------------------------- a killed run

struct KilledJob {
    const char* script;
    std::vector<std::string> words;
};

void PrintTo(const KilledJob& job, std::ostream* out) { *out << job.words.front(); }

class KilledRun : public BatchJob, public ::testing::WithParamInterface<KilledJob> {};

TEST_P(KilledRun, DuringTheScanLeavesNoResultFileAndNoRow)
{
    // The scan has to last long enough for the kill to land in the middle of it.
    office.addLongRegister();
    folder.write("resultado.txt", kOldResult);
    const std::size_t rowsBefore = office.storedCount();

    const auto program = office.start(GetParam().script, GetParam().words);
    // Killing before the scan has begun would prove nothing about it, so the test gives up here if
    // the scan is never seen, and shows what the program wrote to standard error.
    ASSERT_TRUE(office.waitForTheScan(*program)) << program->readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
    // Everything below reads what the process left behind, so it must really have ended first.
    ASSERT_TRUE(program->waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit. A normal exit would mean that the run had
    // finished before the kill reached it.
    EXPECT_EQ(program->exitStatus(), QProcess::CrashExit);

    // Killed in the middle of the scan: fewer processings than a whole scan makes, no
    // outcome message, nothing written for the office system.
    const auto events = office.recordedEvents();
    // The bound is the count for a whole scan, by integer division: a register of 3000 rows would
    // give 101. Reaching it would mean that the scan was complete when the process died.
    EXPECT_LT(static_cast<int>(events.size()), 1 + OfficeSystem::kLongRegisterRows / 30);
    for (const auto& event : events)
        EXPECT_EQ(event.kind, MessageKind::ProcessMessages) << event.text;
    // Only the lock of the result path, which the next run of that path takes and removes.
    EXPECT_EQ(filesBeginningWith(folder.path(), "resultado"), std::vector<std::string>{".resultado.txt.ridgemark-lock"});
    EXPECT_EQ(office.storedCount(), rowsBefore);
    // A search for bob serves after both jobs. If the killed INSERE had stored him after all, this
    // run would find him and write a result file.
    const JobRun next = office.run("bob", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(next.exitStatus, 0) << next.standardError;
    // Nothing is left: the old result was deleted, nobody was found to write a new one for, and
    // the abandoned lock was taken over and removed.
    EXPECT_EQ(filesBeginningWith(folder.path(), "resultado"), std::vector<std::string>{});
}

// The command word doubles as the test's name, so a second case with the same command would need
// another way of naming.
INSTANTIATE_TEST_SUITE_P(Jobs, KilledRun,
                         ::testing::Values(KilledJob{"alice", {"PROCURA", "_", "resultado.txt"}},
                                           KilledJob{"bob", {"INSERE", "7", "1", "_", "resultado.txt", "dedo.jpg"}}),
                         [](const auto& info) { return info.param.words.front(); });

}  // namespace
