#pragma once

#include "platform/DynamicLibrary.h"

#include <ibase.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ridgemark::database {

// The Firebird client library, loaded at run time, and the classic C API functions that
// this program calls, looked up by name (every client from 2.0 to 5 exports them). The
// program is never linked against fbclient, so it starts even where no client exists.
class ClientLibrary {
public:
    // Loads the library file at that path, or the system's default client when the path is
    // empty. Throws DatabaseError when it cannot be loaded or lacks one of the functions.
    static std::shared_ptr<const ClientLibrary> load(const std::filesystem::path& file);

    // The system's own client library, used when nothing else is named.
    static std::filesystem::path systemDefault();

    const std::filesystem::path& file() const { return file_; }

    decltype(&isc_attach_database) attach_database = nullptr;
    decltype(&isc_detach_database) detach_database = nullptr;
    decltype(&isc_create_database) create_database = nullptr;
    decltype(&isc_drop_database) drop_database = nullptr;
    decltype(&isc_database_info) database_info = nullptr;
    decltype(&isc_start_multiple) start_multiple = nullptr;
    decltype(&isc_commit_transaction) commit_transaction = nullptr;
    decltype(&isc_rollback_transaction) rollback_transaction = nullptr;
    decltype(&isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
    decltype(&isc_dsql_prepare) dsql_prepare = nullptr;
    decltype(&isc_dsql_describe) dsql_describe = nullptr;
    decltype(&isc_dsql_describe_bind) dsql_describe_bind = nullptr;
    decltype(&isc_dsql_execute) dsql_execute = nullptr;
    decltype(&isc_dsql_execute2) dsql_execute2 = nullptr;
    decltype(&isc_dsql_fetch) dsql_fetch = nullptr;
    decltype(&isc_dsql_free_statement) dsql_free_statement = nullptr;
    decltype(&isc_dsql_sql_info) dsql_sql_info = nullptr;
    decltype(&isc_dsql_exec_immed2) dsql_exec_immed2 = nullptr;
    decltype(&isc_create_blob2) create_blob2 = nullptr;
    decltype(&isc_open_blob2) open_blob2 = nullptr;
    decltype(&isc_get_segment) get_segment = nullptr;
    decltype(&isc_put_segment) put_segment = nullptr;
    decltype(&isc_close_blob) close_blob = nullptr;
    decltype(&isc_cancel_blob) cancel_blob = nullptr;
    decltype(&isc_decode_timestamp) decode_timestamp = nullptr;
    decltype(&isc_decode_sql_date) decode_sql_date = nullptr;
    decltype(&isc_decode_sql_time) decode_sql_time = nullptr;
    decltype(&fb_interpret) interpret = nullptr;

private:
    ClientLibrary() = default;

    platform::DynamicLibrary library_;
    std::filesystem::path file_;
};

}  // namespace ridgemark::database
