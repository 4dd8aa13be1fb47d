// Data packages for tests, written by our own archive writer: a list of
// members (name, bytes) that starts as the smallest package the installer
// loads, and helpers for folder snapshots.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/Vcdiff.h"
#include "archive/VelkoArkivo.h"
#include "platform/ImageWrite.h"
#include "platform/Md5.h"
#include "tests/common/TestData.h"

namespace testpkg {

// Lines of a script or settings text, each ended as the installer's texts are.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    return t;
}

// The patch that turns from into to, as velka build makes it.
inline std::string Patch(const std::string& from, const std::string& to) {
    TMemoryStream a, b, out;
    a.Assign(from.data(), from.size());
    b.Assign(to.data(), to.size());
    VcdiffEncode(a, int64_t(from.size()), b, int64_t(to.size()), out);
    return out.AsString();
}

// The digests member that goes beside that patch.
inline std::string PatchDigests(const std::string& from, const std::string& to) {
    return FormatPatchDigests({int64_t(from.size()), Md5Hex(from), int64_t(to.size()), Md5Hex(to)});
}

inline std::string SmallBmp(int32_t w = 3, int32_t h = 2, TColor32 c = 0xFF336699u) {
    std::vector<TColor32> px(static_cast<size_t>(w) * static_cast<size_t>(h), c);
    return EncodeBmp(w, h, px.data());
}

// A strip 36 frames of 2 pixels wide.
inline std::string SmallStrip(int32_t w = 72, int32_t h = 4) {
    std::vector<TColor32> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0x80000000u | static_cast<TColor32>(i * 2654435761u & 0xFFFFFF);
    return EncodePng(w, h, px.data());
}

struct Package {
    std::vector<std::pair<std::string, std::string>> members;
    uint8_t compression = 1;

    // The members the installer object needs; the scripts and settings given.
    static Package Minimal(const std::string& settings = "", const std::string& install = "",
                           const std::string& cancel = "") {
        Package p;
        p.Set("Velko\\agordoj.txt", settings);
        p.Set("Velko\\logotipo.bmp", SmallBmp(4, 3, 0xFF102030u));
        p.Set("Velko\\kovrilo.bmp", SmallBmp(5, 2, 0xFF405060u));
        p.Set("Velko\\filmeto.png", SmallStrip());
        p.Set("Velko\\skripto.txt", install);
        p.Set("Velko\\nuligo.txt", cancel);
        return p;
    }

    // Replaces every member of that name, or appends one.
    Package& Set(const std::string& name, const std::string& bytes) {
        bool found = false;
        for (auto& m : members)
            if (m.first == name) {
                m.second = bytes;
                found = true;
            }
        if (!found) members.emplace_back(name, bytes);
        return *this;
    }
    Package& Add(const std::string& name, const std::string& bytes) {
        members.emplace_back(name, bytes);
        return *this;
    }
    Package& Remove(const std::string& name) {
        members.erase(std::remove_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; }),
                      members.end());
        return *this;
    }

    // Writes the archive to `path`; the member sources go to a folder beside it.
    void Write(const std::string& path) const {
        namespace fs = std::filesystem;
        const fs::path src = fs::path(path).string() + ".src";
        fs::create_directories(src);
        TVelkoArkivo writer;
        writer.ArkivoInfo.Compression = compression;
        for (size_t i = 0; i < members.size(); ++i) {
            const fs::path file = src / std::to_string(i);
            std::ofstream(file, std::ios::binary) << members[i].second;
            writer.AddFile(file.string(), members[i].first);
        }
        writer.CreateArchive(path);
        fs::remove_all(src);
    }
    // The archive's bytes, written through `scratch`, which is removed again.
    std::string Bytes(const std::string& scratch) const {
        Write(scratch);
        std::ifstream in(scratch, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        in.close();
        std::filesystem::remove(scratch);
        return ss.str();
    }
    const std::string* Find(const std::string& name) const {
        for (const auto& m : members)
            if (m.first == name) return &m.second;
        return nullptr;
    }
};

inline std::map<std::string, std::string> Snapshot(const std::string& root) { return SnapshotTree(root); }

}  // namespace testpkg
