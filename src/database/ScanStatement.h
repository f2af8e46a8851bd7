#pragma once

#include <string>
#include <string_view>

namespace ridgemark::database {

// The scan of the batch jobs: the client code and text template of every stored fingerprint
// whose client exists (TB_BIOMETRICA3 inner join clientes), in client-code order. With a
// name filter in force, only clients whose nome matches the parameter :NOME with LIKE.
std::string scanStatement(bool nameFilter);

// What a scan that keeps a desk's copy reads besides: each row's stamp, RM_ROW_KEY (its
// RDB$DB_KEY) and RM_ROW_VERSION (its RDB$RECORD_VERSION), in the same order and under the
// same filter as scanStatement. With the template (the first read of a desk) or without it
// (the rows' identities alone, the templates of the rows held unchanged being on the desk).
std::string stampedScanStatement(bool nameFilter, bool withTemplates);
// The stored fingerprints of some clients (:RM_CODE1 to :RM_CODE<codes>), each row's stamp
// (RM_ROW_KEY, RM_ROW_VERSION) with its template: the rows new to a desk, read by their codes
// through the index, a few clients a round trip.
std::string templatesByCodeStatement(int codes);

// A name filter is in force unless it is "_" or empty.
bool nameFilterInForce(std::string_view filter);
// The LIKE pattern of a name filter: the filter followed by "%", so that its own "_" and
// "%" act as wildcards and everything else (quotes too) stands for itself.
std::string nameFilterPattern(std::string_view filter);

}  // namespace ridgemark::database
