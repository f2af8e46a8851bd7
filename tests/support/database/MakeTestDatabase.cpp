// Makes a test database as the office system has it, filled with clients and stored
// templates, for demonstrations and hand-run benchmarks:
//
//   ridgemark-testdb <location> text-blob|varchar [clients [templates per client]]
//
// location is a file path (embedded) or a server location ("127.0.0.1/30550:/path/X.FDB");
// the user and password come from RIDGEMARK_USER_NAME and RIDGEMARK_PASSWORD (embedded
// access needs none). An existing database at that location is an error.

#include "TestDatabase.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

using namespace ridgemark::testing;

int main(int argc, char** argv)
{
    if (argc < 3 || (std::string(argv[2]) != "text-blob" && std::string(argv[2]) != "varchar")) {
        std::cerr << "usage: " << argv[0] << " <location> text-blob|varchar [clients [templates per client]]\n";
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
        database.keepOnDestruction();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "Made " << argv[1] << " with " << clients << " clients and " << clients * templatesPerClient
                  << " stored templates in " << took.count() << " s\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
