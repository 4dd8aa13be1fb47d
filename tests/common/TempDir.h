// A fresh folder for one test, removed with everything in it afterwards.
#pragma once
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    // Below `root` instead of the system's temporary folder.
    explicit TempDir(const std::string& root);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path + "/" + name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The names of the files in the folder `sub` (below Path) that have the
    // form of TReplacingFile's temporaries.
    std::vector<std::string> Temporaries(const std::string& sub = "") const;

private:
    std::string path_;
};
