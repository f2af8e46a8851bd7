#pragma once

#include "database/ClientLibrary.h"
#include "database/DatabaseError.h"

namespace ridgemark::database {

// One status vector of the C API: filled by a call, turned into a DatabaseError whose text
// is the database's message and whose codes are those of the vector.
class Status {
public:
    Status() { vector_[0] = vector_[1] = vector_[2] = 0; }

    ISC_STATUS* get() { return vector_; }
    bool failed() const { return vector_[0] == 1 && vector_[1] != 0; }
    DatabaseError error(const ClientLibrary& client) const;

private:
    ISC_STATUS_ARRAY vector_;
};

}  // namespace ridgemark::database
