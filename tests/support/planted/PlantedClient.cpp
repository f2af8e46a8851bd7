// A library dropped where the program starts, under the name of the Firebird client, by
// someone who should not be able to run code in the program. It leaves a mark when loaded.

#include <cstdlib>
#include <fstream>

namespace {

__attribute__((constructor)) void leaveMark()
{
    if (const char* mark = std::getenv("RIDGEMARK_PLANTED_MARK"))
        std::ofstream(mark) << "loaded\n";
}

}  // namespace
