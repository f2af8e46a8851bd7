// Makes a test database as the office system has it, filled with clients and stored
// templates, for demonstrations and hand-run benchmarks:
//
//   ridgemark-testdb <location> text-blob|varchar [clients [templates per client]]
//                    [--reader-fingers N]
//
// location is a file path (embedded) or a server location ("127.0.0.1/30550:/path/X.FDB");
// the user and password come from RIDGEMARK_USER_NAME and RIDGEMARK_PASSWORD (embedded
// access needs none). An existing database at that location is an error. With
// --reader-fingers, clients 1 to N also get a fingerprint as the simulated reader enrols
// it: the finger named "cliente<code>" (a reader script step "cliente7" places client 7's).

#include "ReaderTemplates.h"
#include "TestDatabase.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

using namespace ridgemark::testing;

int main(int argc, char** argv)
{
    int readerFingers = 0;
    std::vector<char*> words(argv, argv + argc);
    for (auto word = words.begin(); word != words.end(); ++word) {
        if (std::string(*word) == "--reader-fingers" && word + 1 != words.end()) {
            readerFingers = std::atoi(*(word + 1));
            words.erase(word, word + 2);
            break;
        }
    }
    argc = static_cast<int>(words.size());
    argv = words.data();
    if (argc < 3 || (std::string(argv[2]) != "text-blob" && std::string(argv[2]) != "varchar")) {
        std::cerr << "usage: " << argv[0] << " <location> text-blob|varchar [clients [templates per client]]"
                     " [--reader-fingers N]\n";
        return 2;
    }
    try {
        const DigitalColumn digital = std::string(argv[2]) == "text-blob" ? DigitalColumn::TextBlob : DigitalColumn::Varchar;
        const int clients = argc > 3 ? std::stoi(argv[3]) : 1000;
        const int templatesPerClient = argc > 4 ? std::stoi(argv[4]) : 1;
        DatabaseAccount account;
        if (const char* user = std::getenv("RIDGEMARK_USER_NAME"))
            account.user = user;
        if (const char* password = std::getenv("RIDGEMARK_PASSWORD"))
            account.password = password;

        const auto start = std::chrono::steady_clock::now();
        TestDatabase database(argv[1], digital, account);
        database.fill(clients, templatesPerClient);
        if (readerFingers > 0) {
            const auto fingerprints = storedFingerprints("cliente", 1, readerFingers);
            std::vector<StoredTemplate> stored;
            for (int code = 1; code <= readerFingers; ++code)
                stored.push_back({code, fingerprints[static_cast<std::size_t>(code - 1)], {}});
            database.addTemplates(stored);
        }
        database.keepOnDestruction();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "Made " << argv[1] << " with " << clients << " clients and "
                  << clients * templatesPerClient + readerFingers << " stored templates in " << took.count() << " s\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
