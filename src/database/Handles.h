#pragma once

#include "database/ClientLibrary.h"

#include <memory>
#include <utility>

namespace ridgemark::database {

// Owns one handle of the C API and gives it back to the client library when destroyed,
// ignoring that call's errors (the handle may already be void, for example after the
// connection was lost). Release is what ending the handle without success means:
// detaching, rolling back, dropping a statement, cancelling a blob.
template <void (*Release)(const ClientLibrary&, FB_API_HANDLE*)>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(std::shared_ptr<const ClientLibrary> client) : client_(std::move(client)) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept
        : client_(std::move(other.client_)), handle_(std::exchange(other.handle_, kNone))
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            client_ = std::move(other.client_);
            handle_ = std::exchange(other.handle_, kNone);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    // Where a call that creates the handle writes it; the handle must be empty.
    FB_API_HANDLE* out() { return &handle_; }
    // For calls that take the handle by address and may clear it (commit, detach, close).
    FB_API_HANDLE* address() { return &handle_; }
    FB_API_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != kNone; }

    // Forgets the handle without calling the client (its attachment is already gone).
    void abandon() { handle_ = kNone; }

    void reset()
    {
        if (handle_ != kNone && client_)
            Release(*client_, &handle_);
        handle_ = kNone;
    }

private:
    // A number here, a pointer in some clients' headers.
    static constexpr FB_API_HANDLE kNone{};

    std::shared_ptr<const ClientLibrary> client_;
    FB_API_HANDLE handle_ = kNone;
};

namespace handle_release {
void detach(const ClientLibrary& client, FB_API_HANDLE* handle);
void rollback(const ClientLibrary& client, FB_API_HANDLE* handle);
void dropStatement(const ClientLibrary& client, FB_API_HANDLE* handle);
void cancelBlob(const ClientLibrary& client, FB_API_HANDLE* handle);
}  // namespace handle_release

using AttachmentHandle = UniqueHandle<handle_release::detach>;
using TransactionHandle = UniqueHandle<handle_release::rollback>;
using StatementHandle = UniqueHandle<handle_release::dropStatement>;
using BlobHandle = UniqueHandle<handle_release::cancelBlob>;

}  // namespace ridgemark::database
