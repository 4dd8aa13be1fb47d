/*
 * Finds the code page a package names in its own settings member and has the archive read its
 * member names again in it. The settings are extracted and parsed for this alone, and a result of
 * 0 leaves the names as they were.
 */
#include "engine/CodePage.h"

#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/StringList.h"

int RecordedCodePage(const TWMPrefs& settings) {
    const std::string v = settings.GetValue(keys::CodePage);
    // Five digits hold at most 99999, so the sum below cannot overflow. "93x" or "-1" gives 0 at
    // the character that is no digit.
    if (v.empty() || v.size() > 5) return 0;
    int cp = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        cp = cp * 10 + (c - '0');
    }
    return enc::IsSupportedCodePage(cp) ? cp : 0;
}

std::optional<TStringList> MemberLines(TVelkoArkivo& archive, const std::string& name) {
    int32_t last = -1;
    const auto& list = archive.ArkivoInfo.FileList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Name == name) last = static_cast<int32_t>(i);
    if (last < 0) return std::nullopt;
    TMemoryStream s;
    archive.ExtractFileToStream(last, s);
    s.SetPosition(0);
    TStringList lines;
    try {
        lines.LoadFromStreamUtf8(s);
    } catch (const EEncodingError&) {
        return std::nullopt;
    }
    return lines;
}

void UseRecordedCodePage(TVelkoArkivo& archive) {
    if (!archive.VelkaLoaded) return;
    // A settings member that is no UTF-8 is reported where the settings are read.
    if (const auto lines = MemberLines(archive, member::Settings))
        if (const int cp = RecordedCodePage(TWMPrefs(*lines))) archive.ReadNamesIn(cp);
}
