// The registry of a Wine prefix, read from its text files (system.reg for
// HKEY_LOCAL_MACHINE, user.reg for HKEY_CURRENT_USER) as a read-only
// TRegistrySource, so the registry look-ups work on Linux too. File format:
// a first line "WINE REGISTRY Version 2", then sections "[Key\\Path] <time>"
// (relative to the file's hive, backslashes and brackets escaped), "#arch=..."
// and "#time=..." lines, and values "Name"=..., @=... for the default value:
// "text" (REG_SZ), str(2):"text" (REG_EXPAND_SZ), str(7):"..." (REG_MULTI_SZ),
// dword:XXXXXXXX, hex:.. and hex(N):.. (lines may go on after a trailing '\').
// Texts escape \\ \" \n and the like, \ooo in octal and \xHHHH UTF-16 units.
// Key and value names are compared with ASCII letters without regard to case.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Errors.h"
#include "platform/Registry.h"

class EWineRegistryError : public Exception { using Exception::Exception; };

class TWineRegistry : public TRegistrySource {
public:
    // Adds a file's keys below rootKey (reg::kLocalMachine for system.reg,
    // reg::kCurrentUser for user.reg). EWineRegistryError when the text is no
    // Wine registry file; a line it cannot read is passed over.
    void Load(uint32_t rootKey, std::string_view text);
    // Load of a file no larger than kMaxFile; false (nothing added) when it is
    // missing, too large, unreadable or no registry file.
    bool LoadFile(uint32_t rootKey, const std::string& path);

    // In a 64-bit prefix a 32-bit view (reg::kWow64_32Key) of
    // HKEY_LOCAL_MACHINE\Software\X reads Software\Wow6432Node\X first.
    std::unique_ptr<TRegistryKey> OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) override;

    static constexpr int64_t kMaxFile = 256ll << 20;

    struct Value {
        TRegValueKind Kind = TRegValueKind::Missing;
        std::string Text;
    };
    using Values = std::map<std::string, Value>;  // by FoldCase of the name

private:
    // By root key, then lower-case path ("software\\valve\\steam").
    std::map<uint32_t, std::map<std::string, Values>> keys_;
    std::map<uint32_t, bool> wide_;  // the hive's file said #arch=win64
};

// A Wine prefix's registry, each hive's file read when a key of it is first
// asked for (a prefix's system.reg is megabytes long).
class TWinePrefixRegistry : public TRegistrySource {
public:
    explicit TWinePrefixRegistry(std::string prefix) : prefix_(std::move(prefix)) {}
    const std::string& Prefix() const { return prefix_; }
    std::unique_ptr<TRegistryKey> OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) override;

private:
    std::string prefix_;
    bool machineRead_ = false, userRead_ = false;
    TWineRegistry registry_;
};
