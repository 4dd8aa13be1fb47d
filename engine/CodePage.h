// The code page a data package records for its member names, so that a
// package reads the same wherever it is installed.
#pragma once
#include "archive/VelkoArkivo.h"
#include "settings/wmPrefs.h"

// The recorded code page, or 0 (the system's) when the settings record none
// or one this system cannot convert.
int RecordedCodePage(const TWMPrefs& settings);
// Reads the archive's names again in the code page its settings member
// records; an archive without one keeps the system's.
void UseRecordedCodePage(TVelkoArkivo& archive);
