// A small memory file system mounted for one test, to run out of space on
// purpose. Only root on Linux may mount one; elsewhere, or when the mount is
// refused, Mounted() is false and Why() says why, for the test's skip message.
#pragma once
#include <cstddef>
#include <string>

class TTmpfsMount {
public:
    // Creates the folder `point` if needed and mounts `bytes` of tmpfs on it.
    TTmpfsMount(const std::string& point, size_t bytes);
    ~TTmpfsMount();  // unmounts
    TTmpfsMount(const TTmpfsMount&) = delete;
    TTmpfsMount& operator=(const TTmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    std::string point_;
    bool mounted_ = false;
    std::string why_;
};
