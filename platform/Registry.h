// Read-only registry access as the game-folder detection needs it: pick a root
// key, open a key read-only, read a text value. The values come from a
// TRegistrySource: the Win32 registry on Windows; elsewhere one that finds
// nothing, until another (a Wine prefix reader, a test's) is installed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace reg {
// Access rights and views, with the values Win32 gives them.
inline constexpr uint32_t kQueryValue = 0x0001;
inline constexpr uint32_t kEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kStandardRightsRead = 0x00020000;
inline constexpr uint32_t kRead = 0x00020019;
inline constexpr uint32_t kAllAccess = 0x000F003F;
inline constexpr uint32_t kWow64_64Key = 0x0100;
inline constexpr uint32_t kWow64_32Key = 0x0200;
// The predefined root keys, 0x80000000 + row of the root key table.
inline constexpr uint32_t kClassesRoot = 0x80000000;
inline constexpr uint32_t kCurrentUser = 0x80000001;
inline constexpr uint32_t kLocalMachine = 0x80000002;
inline constexpr uint32_t kUsers = 0x80000003;
inline constexpr uint32_t kPerformanceData = 0x80000004;
inline constexpr uint32_t kCurrentConfig = 0x80000005;
inline constexpr uint32_t kDynData = 0x80000006;
}  // namespace reg

enum class TRegValueKind { Missing, Text, Other };

// One open key of a source.
class TRegistryKey {
public:
    virtual ~TRegistryKey() = default;
    // Text for REG_SZ and REG_EXPAND_SZ (up to the first NUL, variables not
    // expanded), Other for any other type; an empty name is the default value.
    virtual TRegValueKind ReadValue(const std::string& name, std::string& text) = 0;
};

class TRegistrySource {
public:
    virtual ~TRegistrySource() = default;
    // `path` is below `rootKey`, empty for the root itself; nullptr when the key
    // is missing or `access` is refused.
    virtual std::unique_ptr<TRegistryKey> OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) = 0;
    // A key that a caller is about to open: a source that reads its keys from
    // a file may then read it once for all of them.
    virtual void Expect(uint32_t rootKey, const std::string& path, uint32_t access) {
        (void)rootKey, (void)path, (void)access;
    }
};

// The system's registry (Windows), or a source in which nothing exists.
TRegistrySource& SystemRegistry();
// The source for TRegistry objects created from now on; nullptr restores the
// system's. The caller keeps `source` alive while they are in use.
void SetRegistrySource(TRegistrySource* source);
// The source that TRegistry objects created now read.
TRegistrySource& CurrentRegistrySource();

class TRegistry {
public:
    // Of `access` only the view flags count: keys are always opened read-only.
    explicit TRegistry(uint32_t access = reg::kAllAccess | reg::kWow64_64Key);
    // Reads `source` instead (a Wine prefix's files, say); kept alive by the caller.
    TRegistry(uint32_t access, TRegistrySource& source);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    uint32_t Access() const { return access_; }
    uint32_t RootKey() const { return root_; }
    // Closes the open key, if any. The default root is HKEY_CURRENT_USER.
    void SetRootKey(uint32_t rootKey);

    // Opens `key` below the root: with KEY_READ, else weaker read rights down to
    // KEY_QUERY_VALUE. One leading backslash is ignored; "" opens the root itself.
    bool OpenKeyReadOnly(const std::string& key);
    bool HasCurrentKey() const { return key_ != nullptr; }
    void CloseKey();

    // A text value; the empty text when no key is open or the value is missing.
    // Throws ERegistryException "Invalid data type for '<name>'" for other types.
    std::string ReadString(const std::string& name);
    bool ValueExists(const std::string& name);

private:
    uint32_t access_;
    uint32_t root_ = reg::kCurrentUser;
    TRegistrySource* source_;
    std::unique_ptr<TRegistryKey> key_;
};
