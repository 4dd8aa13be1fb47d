// The code page a data package records for its member names, so that a
// package reads the same wherever it is installed.
#pragma once
#include <optional>
#include <string>

#include "archive/VelkoArkivo.h"
#include "platform/StringList.h"
#include "settings/wmPrefs.h"

// The text of the member of that name (the last one, as extraction takes it)
// as lines; nothing when the package has none or its text is not UTF-8, which
// whoever reads that member for its own sake reports.
std::optional<TStringList> MemberLines(TVelkoArkivo& archive, const std::string& name);

// The recorded code page, or 0 (the system's) when the settings record none
// or one this system cannot convert.
int RecordedCodePage(const TWMPrefs& settings);
// Reads the archive's names again in the code page its settings member
// records; an archive without one keeps the system's.
void UseRecordedCodePage(TVelkoArkivo& archive);
