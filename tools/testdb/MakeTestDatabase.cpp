// Makes a test database as the office system has it, filled with clients and stored
// templates, for demonstrations and hand-run benchmarks:
//
//   ridgemark-testdb <location> text-blob|varchar [clients [templates per client]]
//                    [--reader-fingers N]
//
// location is a file path (embedded) or a server location ("127.0.0.1/30550:/path/X.FDB");
// the user and password come from RIDGEMARK_USER_NAME and RIDGEMARK_PASSWORD, or else from
// Firebird's own ISC_USER and ISC_PASSWORD (embedded access needs none). An existing database at that location is an error. With
// --reader-fingers, clients 1 to N also get a fingerprint as the simulated reader enrols
// it: the finger named "cliente<code>" (a reader script step "cliente7" places client 7's).
// Installed with the simulated reader (ridgemark-reader-sim), beside its tool.

#include "ReaderTemplates.h"
#include "TestDatabase.h"
#include "TestServer.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

using namespace ridgemark::testing;

namespace {

constexpr char kUsage[] =
    "usage: ridgemark-testdb <location> text-blob|varchar [clients [templates per client]] [--reader-fingers N]\n"
    "\n"
    "Makes a Firebird database as the office system has it (SQL dialect 1, character set WIN1252):\n"
    "clientes with Portuguese names and TB_BIOMETRICA3 with stored templates.\n"
    "\n"
    "  <location>            a new database: a file path (embedded access) or a server location such as\n"
    "                        127.0.0.1/30550:/path/SISTEMA.FDB; an existing database there is an error\n"
    "  text-blob|varchar     the type of TB_BIOMETRICA3.DIGITAL: a text BLOB or VARCHAR(4000)\n"
    "  clients               clients 1 to this number (default 1000)\n"
    "  templates per client  filler templates stored for each client (default 1): about 700\n"
    "                        characters each, not the reader's, so no finger ever matches them\n"
    "  --reader-fingers N    clients 1 to N (at most the clients) also get the fingerprint of the\n"
    "                        finger named cliente<code>, as the simulated reader enrols it: a reader\n"
    "                        script step \"cliente7\" then places client 7's finger (default 0)\n"
    "  --help                prints this text\n"
    "\n"
    "The database user and password come from RIDGEMARK_USER_NAME and RIDGEMARK_PASSWORD, or else\n"
    "from ISC_USER and ISC_PASSWORD as for Firebird's own tools (default SYSDBA and none; embedded\n"
    "access needs no password). That user owns the tables; a desk's user then needs\n"
    "GRANT SELECT ON clientes and GRANT SELECT, INSERT ON TB_BIOMETRICA3.\n"
    "Exit status: 0 made, 1 the database could not be made, 2 bad arguments.\n";

struct Arguments {
    std::string location;
    DigitalColumn digital = DigitalColumn::TextBlob;
    int clients = 1000;
    int templatesPerClient = 1;
    int readerFingers = 0;
};

// A whole number from 0 up, nothing else.
std::optional<int> count(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

int badArguments(const std::string& what)
{
    std::cerr << "ridgemark-testdb: " << what << "\n\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    std::vector<std::string_view> positional;
    for (int index = 1; index < argc; ++index) {
        const std::string_view word = argv[index];
        if (word == "--help" || word == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (word == "--reader-fingers") {
            if (index + 1 == argc)
                return badArguments("--reader-fingers needs a number");
            const auto fingers = count(argv[++index]);
            if (!fingers)
                return badArguments("--reader-fingers needs a whole number from 0 up, not \"" +
                                    std::string(argv[index]) + "\"");
            arguments.readerFingers = *fingers;
            continue;
        }
        // A negative number is a bad count, not an option.
        if (word.size() > 1 && word.front() == '-' && !(word[1] >= '0' && word[1] <= '9'))
            return badArguments("unknown option \"" + std::string(word) + "\"");
        positional.push_back(word);
    }
    if (positional.size() < 2)
        return badArguments("a location and the column type are needed");
    if (positional.size() > 4)
        return badArguments("too many words: \"" + std::string(positional[4]) + "\"");
    arguments.location = positional[0];
    if (positional[1] == "text-blob")
        arguments.digital = DigitalColumn::TextBlob;
    else if (positional[1] == "varchar")
        arguments.digital = DigitalColumn::Varchar;
    else
        return badArguments("the column type is text-blob or varchar, not \"" + std::string(positional[1]) + "\"");
    if (positional.size() > 2) {
        const auto clients = count(positional[2]);
        if (!clients)
            return badArguments("clients is a whole number from 0 up, not \"" + std::string(positional[2]) + "\"");
        arguments.clients = *clients;
    }
    if (positional.size() > 3) {
        const auto templates = count(positional[3]);
        if (!templates)
            return badArguments("templates per client is a whole number from 0 up, not \"" +
                                std::string(positional[3]) + "\"");
        arguments.templatesPerClient = *templates;
    }
    if (arguments.readerFingers > arguments.clients)
        return badArguments("--reader-fingers " + std::to_string(arguments.readerFingers) + " is more than the " +
                            std::to_string(arguments.clients) + " clients");

    try {
        // Embedded access uses the lock folder a person's environment gives, as ridgemark does.
        leaveFirebirdLockToTheEnvironment();
        // Firebird's own tools take ISC_USER and ISC_PASSWORD; the program's names come first.
        DatabaseAccount account;
        for (const char* variable : {"RIDGEMARK_USER_NAME", "ISC_USER"})
            if (const char* user = std::getenv(variable); user && *user) {
                account.user = user;
                break;
            }
        for (const char* variable : {"RIDGEMARK_PASSWORD", "ISC_PASSWORD"})
            if (const char* password = std::getenv(variable); password && *password) {
                account.password = password;
                break;
            }

        const auto start = std::chrono::steady_clock::now();
        TestDatabase database(arguments.location, arguments.digital, account);
        database.fill(arguments.clients, arguments.templatesPerClient);
        if (arguments.readerFingers > 0) {
            const auto fingerprints = storedFingerprints("cliente", 1, arguments.readerFingers);
            std::vector<StoredTemplate> stored;
            for (int code = 1; code <= arguments.readerFingers; ++code)
                stored.push_back({code, fingerprints[static_cast<std::size_t>(code - 1)], {}});
            database.addTemplates(stored);
        }
        database.keepOnDestruction();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "Made " << arguments.location << " with " << arguments.clients << " clients and "
                  << arguments.clients * arguments.templatesPerClient + arguments.readerFingers
                  << " stored templates in " << took.count() << " s\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "ridgemark-testdb: " << error.what() << "\n";
        return 1;
    }
}
