#pragma once

#include <string>

namespace ridgemark::database {

// A named part of the database layer (the connection, its transaction, a query): the name
// the window's design gives it, so that an error handler can tell who started a command.
class DatabaseObject {
public:
    explicit DatabaseObject(std::string name) : name_(std::move(name)) {}
    virtual ~DatabaseObject() = default;
    DatabaseObject(const DatabaseObject&) = delete;
    DatabaseObject& operator=(const DatabaseObject&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

}  // namespace ridgemark::database
