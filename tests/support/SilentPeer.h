#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ridgemark::testing {

// A peer on loopback that accepts every connection and never says a word: a database
// server that hangs. It holds what it accepted until it goes.
class SilentPeer {
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    int port() const { return port_; }
    // A database location on this peer.
    std::string location() const { return "127.0.0.1/" + std::to_string(port_) + ":/dados/SISTEMA.FDB"; }
    int acceptedConnections() const { return accepted_; }
    // Waits up to the given time for a first connection; true when one came.
    bool waitForConnection(int timeoutMs) const;

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::vector<int> connections_;
    std::thread thread_;
};

}  // namespace ridgemark::testing
