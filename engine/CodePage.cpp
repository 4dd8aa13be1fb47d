#include "engine/CodePage.h"

#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Encoding.h"
#include "platform/StringList.h"

int RecordedCodePage(const TWMPrefs& settings) {
    const std::string v = settings.GetValue(keys::CodePage);
    if (v.empty() || v.size() > 5) return 0;
    int cp = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        cp = cp * 10 + (c - '0');
    }
    return enc::IsSupportedCodePage(cp) ? cp : 0;
}

void UseRecordedCodePage(TVelkoArkivo& archive) {
    if (!archive.VelkaLoaded) return;
    int32_t found = -1;
    const auto& list = archive.ArkivoInfo.FileList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Name == member::Settings) found = static_cast<int32_t>(i);
    if (found < 0) return;
    TMemoryStream s;
    archive.ExtractFileToStream(found, s);
    s.SetPosition(0);
    TStringList lines;
    try {
        lines.LoadFromStreamUtf8(s);
    } catch (const std::exception&) {
        return;  // reported where the settings are read
    }
    if (const int cp = RecordedCodePage(TWMPrefs(lines))) archive.ReadNamesIn(cp);
}
