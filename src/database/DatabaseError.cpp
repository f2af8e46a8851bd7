/*
 * Sorts a database failure by the error codes it carries. Both questions, connection lost and
 * concurrent change, go through hasAnyOf, which asks hasCode for each code of a fixed list. The
 * message text plays no part, so replacing it leaves the answers unchanged.
 */
#include "database/DatabaseError.h"

#include <algorithm>
#include <array>

namespace ridgemark::database {

namespace {

// isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
// isc_conn_lost, isc_shutdown, isc_att_shutdown: the attachment is unusable.
constexpr std::array<long, 7> kConnectionLostCodes{335544721L, 335544726L, 335544727L, 335544741L,
                                                   335544648L, 335544528L, 335544856L};

// isc_deadlock, isc_lock_conflict, isc_update_conflict, isc_lock_timeout,
// isc_concurrent_transaction: another transaction is in the way.
constexpr std::array<long, 5> kConcurrentChangeCodes{335544336L, 335544345L, 335544451L, 335544510L,
                                                     335544878L};

template <std::size_t N>
bool hasAnyOf(const DatabaseError& error, const std::array<long, N>& codes)
{
    return std::any_of(codes.begin(), codes.end(), [&error](long code) { return error.hasCode(code); });
}

}  // namespace

DatabaseError::DatabaseError(std::string message, std::vector<long> codes)
    : message_(std::move(message)), codes_(std::move(codes))
{
}

bool DatabaseError::hasCode(long code) const
{
    // The code may stand anywhere in the list: {335544345, 335544336} counts as a concurrent
    // change through either. With no codes, both questions answer false.
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DatabaseError::connectionLost() const { return hasAnyOf(*this, kConnectionLostCodes); }

bool DatabaseError::concurrentChange() const { return hasAnyOf(*this, kConcurrentChangeCodes); }

}  // namespace ridgemark::database
