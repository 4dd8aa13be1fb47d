// A model of the scratch copy that a trial run works on: each entry's name as
// the folder spells it, its kind, and a file's size and digest. The command
// table's rows act on it as the installer's lines act on the folder, the
// binding of names and their letter case included (engine/RunNames.h), so
// that what a cancel before each install line leaves follows from the state
// after the lines before it, without running them on files. Where the model
// cannot know what the real run would do (a link, a file nobody may write, a
// row it was not taught, letter case on Windows), it says so: the caller runs
// that cancel for real, and the model goes on from the folder that run left.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TVelko;

namespace velka {

struct TModelEntry {
    bool Folder = false;
    // A link, or a file nobody may write: what the system does with those
    // is not modelled.
    bool Odd = false;
    int64_t Size = 0;
    std::string Digest;  // a file's, as FileMD5Hex gives it
};
// Relative path ('\' between names, each as the folder spells it) -> entry.
using TModelTree = std::map<std::string, TModelEntry>;

// What a cancel before one install line gives, as far as the model tells.
struct TModelCancel {
    enum TKind {
        Unknown,  // the model cannot tell: only a real run can
        Same,     // the folder comes back as it was
        Differs,  // Difference says how, as the real run's comparison would
        Fails,    // a line stops the run with an error (whose text only a real run gives)
    };
    TKind Kind = Unknown;
    std::string Difference;
};

// The cancels before each of the install lines `at` (0-based, rising) of the
// package's scripts, run on the model from `start`; `differ` compares a final
// state with the folder before the install ("" when the same). Where the
// model cannot tell what an install line does, `realPrefix` gives the folder
// as a real run left it before the next cancel's line (nothing when that run
// did not get there); that cancel stays Unknown, and the model goes on from
// there.
std::vector<TModelCancel> ModelCancels(TVelko& velko, const TModelTree& start, const std::vector<int>& at,
                                       const std::function<std::string(const TModelTree&)>& differ,
                                       const std::function<std::optional<TModelTree>(int line)>& realPrefix = {});

}  // namespace velka
