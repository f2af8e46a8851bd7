/*
 * Listens on a free loopback port and accepts connections on a thread of its own, without reading
 * or writing. The constructor has the port ready before the thread starts, and the two atomics
 * carry the count out and the stop request in.
 */
#include "SilentPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ridgemark::testing {

SilentPeer::SilentPeer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("cannot make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t length = sizeof address;
    // getsockname overwrites address with the port the system picked; until then sin_port is 0.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 8) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

SilentPeer::~SilentPeer()
{
    stopping_ = true;
    // Joining first leaves connections_, which has no lock, to this thread alone before it is
    // closed.
    thread_.join();
    for (const int connection : connections_)
        ::close(connection);
    ::close(listener_);
}

void SilentPeer::serve()
{
    while (!stopping_) {
        // The 50 ms limit makes the loop look at stopping_ again even when nobody connects.
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            connections_.push_back(connection);
            ++accepted_;
        }
    }
}

bool SilentPeer::waitForConnection(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (accepted_ == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return accepted_ > 0;
}

}  // namespace ridgemark::testing
