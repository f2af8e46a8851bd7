#pragma once

#include <filesystem>
#include <string>

namespace ridgemark::database {

// The driver link of the Firebird driver: which client library the connections load.
// VendorLib starts as the installation's configured client library; the database set-up
// clears it and sets it to the library it finds. When it is empty at the time a connection
// opens, the configured library is used, and without one the system's default client.
struct DriverLink {
    explicit DriverLink(std::string configuredLibrary = {})
        : VendorLib(configuredLibrary), configuredLibrary_(std::move(configuredLibrary))
    {
    }

    std::string VendorLib;

    // The library file a connection loads now ("" = the system's default client).
    std::filesystem::path libraryToLoad() const { return VendorLib.empty() ? configuredLibrary_ : VendorLib; }

private:
    std::string configuredLibrary_;
};

}  // namespace ridgemark::database
