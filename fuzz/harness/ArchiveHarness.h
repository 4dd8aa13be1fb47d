// Fuzz harness of the archive reader: the input is an archive file. It is
// opened, and every member (up to a bound) is extracted by index and by name,
// into memory streams and into files, and the results are held against what
// the reader promises: a read that succeeds gives exactly Size bytes and the
// same bytes on every path; a failed one leaves a packed-mode stream and any
// destination file as they were, and never a temporary file behind.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArkivoCodec.h"
#include "archive/VelkoArkivo.h"
#include "fuzz/harness/Common.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"

namespace velkofuzz {

namespace archivefuzz {

inline constexpr size_t kMaxMembers = 48;
inline const std::string kOld = "old bytes";

inline std::optional<std::string> ToStream(TVelkoArkivo& a, int32_t i, uint8_t mode) {
    TMemoryStream m;
    m.Assign(kOld.data(), kOld.size());
    try {
        a.ExtractFileToStream(i, m);
    } catch (const Exception&) {
        if (arkivo::FindMode(mode)->packed)
            Check(m.AsString() == kOld, "a failed packed-mode extraction changed the stream");
        return std::nullopt;
    }
    Check(m.Position() == m.Size(), "the stream's position is not at its end");
    return m.AsString();
}

// Into a file that held kOld; returns the file's content after a success.
// After a failure the file must hold `onFailure`: kOld, or for a name given
// more than once, what the members before the failing one left there.
inline std::optional<std::string> ToFile(const std::function<void(const std::string&)>& extract,
                                         const std::string& onFailure = kOld) {
    const std::string target = Scratch() / "out.bin";
    WriteFile(target, kOld);
    std::optional<std::string> got;
    try {
        extract(target);
        got = ReadFile(target);
    } catch (const Exception&) {
        Check(ReadFile(target) == onFailure, "a failed extraction changed the file it would replace");
    }
    bool temporary = false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Scratch().Path(), ec))
        temporary = temporary || TReplacingFile::IsTempName(e.path().filename().string());
    Check(!temporary, "an extraction left its temporary file");
    return got;
}

}  // namespace archivefuzz

inline void Archive(const uint8_t* data, size_t size) {
    using namespace archivefuzz;
    const std::string path = Scratch() / "in.velka";
    WriteFile(path, data, size);

    TVelkoArkivo a;
    try {
        a.OpenArchive(path);
    } catch (const Exception&) {
        Check(!a.VelkaLoaded && a.ArkivoInfo.FileList.empty() && a.ArkivoInfo.FileCount == 0,
              "a failed open left an index behind");
        return;
    }
    const TVelkoArkivoInfo& info = a.ArkivoInfo;
    const uint8_t mode = info.Compression;

    if (!a.VelkaLoaded) {
        Check(info.FileList.empty(), "an archive that did not load has entries");
        TMemoryStream m;
        m.Assign(kOld.data(), kOld.size());
        a.ExtractFileToStream(0, m);
        a.ExtractFileToStream("x", m);
        Check(m.AsString() == kOld, "an archive that did not load changed a stream");
        const auto file = ToFile([&](const std::string& t) { a.ExtractFile(0, t); });
        if (arkivo::FindMode(mode))
            Check(file && file->empty(), "by index, an archive that did not load must give an empty file");
        else
            Check(file && *file == kOld, "another compression byte must not touch the file");
        return;
    }

    Check(info.FileCount >= 0 && static_cast<size_t>(info.FileCount) == info.FileList.size(),
          "FileCount disagrees with the index");
    const size_t count = std::min(info.FileList.size(), kMaxMembers);

    std::vector<std::optional<std::string>> byIndex(count);
    for (size_t i = 0; i < count; ++i) {
        const auto idx = static_cast<int32_t>(i);
        const TVelkoArkivoFile& e = info.FileList[i];
        byIndex[i] = ToStream(a, idx, mode);
        if (byIndex[i])
            Check(byIndex[i]->size() == static_cast<size_t>(e.Size), "a member read came out not Size long");

        const auto file = ToFile([&](const std::string& t) { a.ExtractFile(idx, t); });
        Check(file.has_value() == byIndex[i].has_value(), "file and stream extraction of one member disagree");
        if (file) Check(*file == *byIndex[i], "file and stream extraction gave different bytes");

        TMemoryStream direct;
        bool directOk = true;
        try {
            a.WriteMemberTo(idx, direct);
        } catch (const Exception&) {
            directOk = false;
        }
        Check(directOk == byIndex[i].has_value(), "the unstaged read disagrees with the staged one");
        if (directOk) Check(direct.AsString() == *byIndex[i], "the unstaged read gave different bytes");
    }

    // By name: of several equal names the last wins, and a failure of any of
    // them fails the whole extraction.
    std::map<std::string, std::vector<size_t>> names;
    for (size_t i = 0; i < info.FileList.size(); ++i) names[info.FileList[i].Name].push_back(i);
    size_t visited = 0;
    for (const auto& entry : names) {
        const std::string& name = entry.first;
        const std::vector<size_t>& indexes = entry.second;
        if (indexes.back() >= count || ++visited > 16) continue;
        // Members of the name are extracted in order until one fails.
        bool allOk = true;
        std::string before = kOld;
        for (size_t i : indexes) {
            if (!byIndex[i]) {
                allOk = false;
                break;
            }
            before = *byIndex[i];
        }

        TMemoryStream m;
        m.Assign(kOld.data(), kOld.size());
        bool ok = true;
        try {
            a.ExtractFileToStream(name, m);
        } catch (const Exception&) {
            ok = false;
            if (arkivo::FindMode(mode)->packed)
                Check(m.AsString() == before, "a failed packed-mode extraction by name changed the stream");
        }
        Check(ok == allOk, "a by-name extraction disagrees with its by-index ones");
        if (ok) Check(m.AsString() == *byIndex[indexes.back()], "by name, the last member of the name must win");

        const auto file = ToFile([&](const std::string& t) { a.ExtractFile(name, t); }, before);
        Check(file.has_value() == allOk, "a by-name file extraction disagrees with its by-index ones");
        if (file) Check(*file == *byIndex[indexes.back()], "by name into a file, the last member must win");
    }

    // A name that is not there changes nothing.
    TMemoryStream m;
    m.Assign(kOld.data(), kOld.size());
    m.SetPosition(2);
    if (names.find("\x01missing") == names.end()) {
        a.ExtractFileToStream("\x01missing", m);
        Check(m.AsString() == kOld && m.Position() == 2, "a missing name changed the stream");
    }
    a.CloseArchive();
}

}  // namespace velkofuzz
