#pragma once

#include <string>
#include <string_view>

namespace ridgemark::database {

// The scan of the batch jobs: the client code and text template of every stored fingerprint
// whose client exists (TB_BIOMETRICA3 inner join clientes), in client-code order. With a
// name filter in force, only clients whose nome matches the parameter :NOME with LIKE.
std::string scanStatement(bool nameFilter);
// The number of rows scanStatement gives (rm_rows), and the number of the transaction that
// counts them (rm_transaction).
std::string scanCountStatement(bool nameFilter);

// The same rows with each one's stamp besides: RM_ROW_KEY (its RDB$DB_KEY), RM_ROW_VERSION
// (its RDB$RECORD_VERSION) and RM_ROW_CHECK (the server's HASH of its template, in decimal),
// for a scan that keeps a desk's copy of what it reads.
std::string stampedScanStatement(bool nameFilter);

// Which rows the scan by identities walks.
enum class IdentityRows {
    All,             // every row (no filter in force)
    AllWithFilter,   // every row, RM_ADMITTED saying (1 or 0) whether :NOME admits its client
    Filtered,        // the rows :NOME admits
};
// The rows' identities for a scan from a desk's copy: the client code and the stamp, in the
// order of scanStatement, and DIGITAL only for the rows the copy cannot hold (stored by
// transaction :RM_SINCE or later, or of a client code of :RM_UPTO or above), RM_SENT saying
// (1 or 0) whether it came.
std::string identityScanStatement(IdentityRows rows);

// The stored fingerprints of some clients (:RM_CODE1 to :RM_CODE<codes>), each row's stamp
// (RM_ROW_KEY, RM_ROW_VERSION, RM_ROW_CHECK) with its template: rows a desk lacks, read by
// their codes through the index, a few clients a round trip.
std::string templatesByCodeStatement(int codes);

// A name filter is in force unless it is "_" or empty.
bool nameFilterInForce(std::string_view filter);
// The LIKE pattern of a name filter: the filter followed by "%", so that its own "_" and
// "%" act as wildcards and everything else (quotes too) stands for itself.
std::string nameFilterPattern(std::string_view filter);

}  // namespace ridgemark::database
