/*
 * Turns a status vector into a DatabaseError by walking it twice, once through the client library
 * for the message lines and once in errorCodes for the numbers.
 */
#include "database/Status.h"

namespace ridgemark::database {

namespace {

// The codes of the status vector's error clusters (warnings left out).
std::vector<long> errorCodes(const ISC_STATUS* vector)
{
    std::vector<long> codes;
    for (const ISC_STATUS* item = vector; *item != isc_arg_end;) {
        const ISC_STATUS kind = item[0];
        if (kind == isc_arg_warning)
            break;
        if (kind == isc_arg_gds)
            codes.push_back(static_cast<long>(item[1]));
        // A cstring cluster takes three entries (kind, length, pointer), the others two; a wrong
        // step would read an argument as a kind.
        item += kind == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

}  // namespace

DatabaseError Status::error(const ClientLibrary& client) const
{
    std::string message;
    char line[1024];
    // interpret moves this cursor on with each line, and the loop ends when it has no more text.
    const ISC_STATUS* cursor = vector_;
    while (client.interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty())
            message += '\n';
        message += line;
    }
    if (message.empty())
        message = "unknown database error";
    return DatabaseError(std::move(message), errorCodes(vector_));
}

}  // namespace ridgemark::database
