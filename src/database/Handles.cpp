/*
 * Each function ends one kind of C API handle with a single client call and leaves the status
 * vector unread. The client clears the handle when the call succeeds; after a failure the function
 * clears it itself, so no dead value stays behind.
 */
#include "database/Handles.h"

namespace ridgemark::database::handle_release {

void detach(const ClientLibrary& client, FB_API_HANDLE* handle)
{
    ISC_STATUS_ARRAY ignored;
    if (client.detach_database(ignored, handle) != 0)
        *handle = FB_API_HANDLE{};
}

void rollback(const ClientLibrary& client, FB_API_HANDLE* handle)
{
    ISC_STATUS_ARRAY ignored;
    if (client.rollback_transaction(ignored, handle) != 0)
        *handle = FB_API_HANDLE{};
}

void dropStatement(const ClientLibrary& client, FB_API_HANDLE* handle)
{
    ISC_STATUS_ARRAY ignored;
    if (client.dsql_free_statement(ignored, handle, DSQL_drop) != 0)
        *handle = FB_API_HANDLE{};
}

void cancelBlob(const ClientLibrary& client, FB_API_HANDLE* handle)
{
    ISC_STATUS_ARRAY ignored;
    if (client.cancel_blob(ignored, handle) != 0)
        *handle = FB_API_HANDLE{};
}

}  // namespace ridgemark::database::handle_release
