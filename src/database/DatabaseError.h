#pragma once

#include <exception>
#include <string>
#include <vector>

namespace ridgemark::database {

// The one error of the database layer: its text is the database's own message (after the
// connection's error handler had its say, which may replace it); the Firebird error codes
// of the status vector come along so that the layer can tell a lost connection apart.
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(std::string message, std::vector<long> codes = {});

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }

    const std::vector<long>& codes() const { return codes_; }
    bool hasCode(long code) const;
    // The connection to the database is gone (network failure, server shut down, the
    // attachment was ended by someone else): a new attachment may succeed.
    bool connectionLost() const;
    // Another transaction holds or changed what this one needs (a lock conflict, a lock wait
    // that ran out, a deadlock, an update conflict): trying again later may succeed.
    bool concurrentChange() const;

private:
    std::string message_;
    std::vector<long> codes_;
};

}  // namespace ridgemark::database
