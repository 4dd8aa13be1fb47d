/*
 * Mounts a size-limited tmpfs for the lifetime of an object. Failures are kept as text in why_
 * instead of thrown, and mounted_ tells the destructor whether there is anything to undo.
 */
#include "tests/common/TmpfsMount.h"

#include <filesystem>

#ifdef __linux__
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include <unistd.h>
#endif

TTmpfsMount::TTmpfsMount(const std::string& point, size_t bytes) : point_(point) {
#ifdef __linux__
    if (::geteuid() != 0) {
        why_ = "mounting a tmpfs needs root";
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(point_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("velko-test", point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mount refused: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
#else
    (void)bytes;
    why_ = "a tmpfs exists only on Linux";
#endif
}

TTmpfsMount::~TTmpfsMount() {
#ifdef __linux__
    // Detaching takes the mount out of the tree at once, even while a file in it is open.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
#endif
}
