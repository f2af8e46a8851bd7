/*
 * Loads the Firebird client at run time and fills a table of function pointers from it. load()
 * picks the file, opens it and resolves each function by its exported name, throwing at the first
 * one that is missing, so a caller never receives a partly filled table. The library and the
 * pointers into it sit in one shared object, so whoever holds that object holds both.
 */
#include "database/ClientLibrary.h"

#include "database/DatabaseError.h"

namespace ridgemark::database {

namespace fs = std::filesystem;

namespace {

// Function is deduced from the member passed in, so each pointer gets the exact signature that
// ibase.h declares. The lookup itself checks only the name: a wrong name that exists in the
// library would compile and be called with the wrong arguments.
template <typename Function>
void resolve(const platform::DynamicLibrary& library, const fs::path& file, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(library.procedure(name));
    if (!function)
        throw DatabaseError("the Firebird client library " + file.string() + " has no function " + name);
}

}  // namespace

fs::path ClientLibrary::systemDefault()
{
#ifdef _WIN32
    return "fbclient.dll";
#else
    return "libfbclient.so.2";
#endif
}

std::shared_ptr<const ClientLibrary> ClientLibrary::load(const fs::path& file)
{
    // The constructor is private, so make_shared could not reach it. The object is writable only
    // here and is returned as const.
    std::shared_ptr<ClientLibrary> client(new ClientLibrary);
    // Stores the name actually used, so file() never returns an empty path and Connection::open()
    // can compare it with the library wanted next.
    client->file_ = file.empty() ? systemDefault() : file;
    // A bare name goes through the system's library search; a path is loaded as it is.
    client->library_ = platform::DynamicLibrary::loadFile(client->file_);
    if (!client->library_.isLoaded())
        throw DatabaseError("the Firebird client library " + client->file_.string() + " cannot be loaded");

    const auto& library = client->library_;
    const auto& name = client->file_;
    // A new function needs both a member in the header and a line here; without the line its
    // pointer stays null and the first call through it fails.
    resolve(library, name, client->attach_database, "isc_attach_database");
    resolve(library, name, client->detach_database, "isc_detach_database");
    resolve(library, name, client->create_database, "isc_create_database");
    resolve(library, name, client->drop_database, "isc_drop_database");
    resolve(library, name, client->database_info, "isc_database_info");
    resolve(library, name, client->start_multiple, "isc_start_multiple");
    resolve(library, name, client->commit_transaction, "isc_commit_transaction");
    resolve(library, name, client->rollback_transaction, "isc_rollback_transaction");
    resolve(library, name, client->dsql_allocate_statement, "isc_dsql_allocate_statement");
    resolve(library, name, client->dsql_prepare, "isc_dsql_prepare");
    resolve(library, name, client->dsql_describe, "isc_dsql_describe");
    resolve(library, name, client->dsql_describe_bind, "isc_dsql_describe_bind");
    resolve(library, name, client->dsql_execute, "isc_dsql_execute");
    resolve(library, name, client->dsql_execute2, "isc_dsql_execute2");
    resolve(library, name, client->dsql_fetch, "isc_dsql_fetch");
    resolve(library, name, client->dsql_free_statement, "isc_dsql_free_statement");
    resolve(library, name, client->dsql_sql_info, "isc_dsql_sql_info");
    resolve(library, name, client->dsql_exec_immed2, "isc_dsql_exec_immed2");
    resolve(library, name, client->create_blob2, "isc_create_blob2");
    resolve(library, name, client->open_blob2, "isc_open_blob2");
    resolve(library, name, client->get_segment, "isc_get_segment");
    resolve(library, name, client->put_segment, "isc_put_segment");
    resolve(library, name, client->close_blob, "isc_close_blob");
    resolve(library, name, client->cancel_blob, "isc_cancel_blob");
    resolve(library, name, client->decode_timestamp, "isc_decode_timestamp");
    resolve(library, name, client->decode_sql_date, "isc_decode_sql_date");
    resolve(library, name, client->decode_sql_time, "isc_decode_sql_time");
    // The one function here whose exported name starts with "fb_" instead of "isc_".
    resolve(library, name, client->interpret, "fb_interpret");
    return client;
}

}  // namespace ridgemark::database
