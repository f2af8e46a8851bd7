#include "database/DatabaseError.h"

#include <algorithm>
#include <array>

namespace ridgemark::database {

namespace {

// isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
// isc_conn_lost, isc_shutdown, isc_att_shutdown: the attachment is unusable.
constexpr std::array<long, 7> kConnectionLostCodes{335544721L, 335544726L, 335544727L, 335544741L,
                                                   335544648L, 335544528L, 335544856L};

}  // namespace

DatabaseError::DatabaseError(std::string message, std::vector<long> codes)
    : message_(std::move(message)), codes_(std::move(codes))
{
}

bool DatabaseError::hasCode(long code) const
{
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DatabaseError::connectionLost() const
{
    return std::any_of(kConnectionLostCodes.begin(), kConnectionLostCodes.end(),
                       [this](long code) { return hasCode(code); });
}

}  // namespace ridgemark::database
