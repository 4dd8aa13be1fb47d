// The names a run's lines use, found once against the game folder as it
// stood when the run began. A name there exactly is that entry; one there only
// in other letters is the entry as the folder spells it; several in other
// letters and none exact is an error before anything changes. Later lines
// take a bound name exactly: a file that a line moved away comes back under
// the name it had (Lingvo.cfg stays Lingvo.cfg when a script writes
// lingvo.cfg), and a name whose entry is gone never lands on a sibling that
// differs only in letter case. Names not there at the start are found when
// their line runs, as the folder is then.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ConfinedFolder.h"

class TRunNames {
public:
    // Binds each text (in script form) that names an entry of the folder now;
    // texts the script path check refuses are left alone. Throws
    // EAmbiguousName naming the entries a text cannot choose between.
    void Bind(const sys::TConfinedFolder& folder, const std::vector<std::string>& texts);
    // Where the text lies now: a bound one exactly as the folder held it, any
    // other as TConfinedFolder::Resolve finds it. `text` has passed the
    // script path check.
    sys::TResolved Resolve(const sys::TConfinedFolder& folder, std::string_view text) const;
    bool Empty() const { return bound_.empty(); }

private:
    std::map<std::string, std::string> bound_;  // script text, separators alike -> as on disk
};
