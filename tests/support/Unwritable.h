#pragma once

#include <filesystem>

namespace ridgemark::testing {

// Makes a file or folder that cannot be written, as on an office's read-only share: for an
// ordinary user by taking away its write permissions, for root (whom permissions do not
// stop) by the file system's immutable flag, under which a file cannot be changed, replaced
// or removed and a folder gains no entries. Undone when the object goes. held() is false
// when neither could be done here (a file system without the flag, say): skip the test then.
class Unwritable {
public:
    explicit Unwritable(std::filesystem::path place);
    ~Unwritable();
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

    bool held() const { return held_; }

private:
    std::filesystem::path place_;
    bool held_ = false;
    bool immutable_ = false;
    std::filesystem::perms permissions_{};
};

}  // namespace ridgemark::testing
