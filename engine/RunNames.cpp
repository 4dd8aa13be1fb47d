#include "engine/RunNames.h"

#include "engine/ScriptCommands.h"

namespace {

// "\a/b\\c" and "a\b\c" are one name of the script.
std::string Key(std::string_view text) {
    std::string key;
    for (const std::string& name : sys::detail::SplitRelative(text)) key += (key.empty() ? "" : "\\") + name;
    return key;
}

}  // namespace

void TRunNames::Bind(const sys::TConfinedFolder& run, const std::vector<std::string>& texts) {
    // Each folder read once however many names lie in it; what it finds is
    // only ever used through the run's own folder, which is the one read.
    sys::TConfinedFolder folder(run, sys::TConfinedFolder::TSameFolder{});
    folder.CacheFolders = true;
    for (const std::string& text : texts) {
        if (!IsSafeScriptPath(text)) continue;
        const std::string key = Key(text);
        if (bound_.count(key)) continue;
        const sys::TResolved r = folder.Resolve(WithoutLeadingSeparators(text));
        if (r.ok() && r.Kind != sys::TEntryKind::None) bound_[key] = r.Relative;
    }
}

sys::TResolved TRunNames::Resolve(const sys::TConfinedFolder& folder, std::string_view text) const {
    const auto it = bound_.find(Key(text));
    if (it == bound_.end()) return folder.Resolve(WithoutLeadingSeparators(text));
    // A trailing separator asks for a folder; the bound name keeps it.
    const bool folderOnly = !text.empty() && (text.back() == '\\' || text.back() == '/');
    return folder.ResolveExactly(folderOnly ? it->second + "\\" : it->second);
}
