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
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/Errors.h"
#include "platform/Registry.h"

class EWineRegistryError : public Exception {
    using Exception::Exception;
};

class TWineRegistry : public TRegistrySource {
public:
    // Adds a file's keys below rootKey (reg::kLocalMachine for system.reg,
    // reg::kCurrentUser for user.reg). EWineRegistryError when the text is no
    // Wine registry file; a line it cannot read is passed over.
    void Load(uint32_t rootKey, std::string_view text);

    // In a 64-bit prefix a 32-bit view (reg::kWow64_32Key) of
    // HKEY_LOCAL_MACHINE\Software\X reads Software\Wow6432Node\X first.
    std::unique_ptr<TRegistryKey> OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) override;

    static constexpr int64_t kMaxFile = 256ll << 20;
    // A logical line (a value with its continuations) longer than this is
    // passed over: no path or text that a look-up wants is that long.
    static constexpr size_t kMaxLine = 4u << 20;

    struct Value {
        TRegValueKind Kind = TRegValueKind::Missing;
        std::string Text;
    };
    using Values = std::map<std::string, Value>;  // by name as FoldCase spells it
    // One hive as far as it was read: keys by path as FoldCase spells it
    // ("SOFTWARE\\VALVE\\STEAM": key names compare as Windows compares
    // them), and whether its file said #arch=win64.
    struct Hive {
        std::map<std::string, Values> Keys;
        bool Wide = false;
    };

    // Reads a hive's text piece by piece: only the sections whose folded
    // path is in `keep` (all when it is null) are kept with their values;
    // every other key counts only as far as it shows that those exist (as
    // their parents).
    class Reader {
    public:
        Reader(Hive& hive, const std::set<std::string>* keep);
        void Feed(std::string_view piece);
        // EWineRegistryError when the text was no Wine registry file.
        void Finish();

    private:
        void PhysicalLine(std::string_view part, bool complete);
        void EndLogical();
        void LogicalLine(std::string_view line);
        bool Section(std::string_view line);
        Hive& hive_;
        const std::set<std::string>* keep_;
        std::string path_;
        std::string part_;          // the physical line so far, when it is kept
        size_t partSize_ = 0;       // its length, kept or not
        bool partStarted_ = false;  // the part began a logical line, decided below
        std::string line_;          // the logical line so far
        bool wanted_ = false;       // the logical line under way is kept
        bool continued_ = false;    // the last physical line ended in '\'
        bool overflow_ = false;
        char last_[2] = {0, 0};  // the physical line's last two bytes
        std::string name_;
        bool first_ = true, header_ = false;
        Values* current_ = nullptr;
        bool inSection_ = false;
    };

private:
    std::map<uint32_t, Hive> hives_;
};

// A Wine prefix's registry. Each hive's file is read as a stream when a key
// of it is first asked for, and only the keys asked for (and those named
// through Expect before) are kept: a prefix's system.reg is megabytes long,
// and a search may look through hundreds of prefixes.
class TWinePrefixRegistry : public TRegistrySource {
public:
    explicit TWinePrefixRegistry(std::string prefix) : prefix_(std::move(prefix)) {}
    const std::string& Prefix() const { return prefix_; }
    void Expect(uint32_t rootKey, const std::string& path, uint32_t access) override;
    std::unique_ptr<TRegistryKey> OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) override;
    // A hive's file that could not be read (too large, not a regular file, not
    // a registry file) is passed over; `warn` hears of it.
    std::function<void(const std::string&)> Warn;

private:
    struct HiveState {
        TWineRegistry::Hive Hive;
        bool Read = false;             // the file was read at least once
        std::set<std::string> Wanted;  // paths read for, or to read for next
        std::set<std::string> Looked;  // paths the last reads looked for
    };
    void ReadHive(uint32_t rootKey, HiveState& state);
    std::string prefix_;
    std::map<uint32_t, HiveState> hives_;
};
