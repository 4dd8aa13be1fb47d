// What every fuzz harness shares: a scratch folder of this process for the
// files a harness has to go through, and Check, which turns a broken promise
// into an exception no caller expects (the fuzzer keeps it as a crash, a unit
// test fails on it). The harnesses themselves swallow only Exception, the
// root of the errors the system is allowed to raise.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velkofuzz {

class THarnessFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline void Check(bool ok, const char* what) {
    if (!ok) throw THarnessFailure(what);
}

// The scratch folder: below $VELKO_FUZZ_TMP when set, else below /dev/shm
// where there is one, else below the system's temporary folder; removed when
// the process ends normally. A memory file system matters: on a disk, every
// file the harness replaces is flushed, and a harness replaces many.
class TScratch {
public:
    TScratch() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const char* base = std::getenv("VELKO_FUZZ_TMP");
        fs::path root = base && *base ? fs::path(base) : fs::path("/dev/shm");
        if (!(base && *base) && !fs::is_directory(root, ec)) root = fs::temp_directory_path();
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = (root / ("velko-fuzz-" + std::to_string(stamp) + "-" + std::to_string(counter++))).generic_string();
        fs::create_directories(path_);
    }
    ~TScratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline const TScratch& Scratch() {
    static TScratch scratch;
    return scratch;
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(static_cast<bool>(out), "the harness could not write its scratch file");
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

inline bool IsTrimmed(const std::string& s) {
    return s.empty() || (static_cast<unsigned char>(s.front()) > 0x20 && static_cast<unsigned char>(s.back()) > 0x20);
}

}  // namespace velkofuzz
