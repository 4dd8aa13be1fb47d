// The installer's own texts that the engine raises or that more than one
// program shows, in Esperanto and in one place. The wizard's other texts are in
// wizard/WizardTexts.h; the platform's error texts stay the platform's.
#pragma once
#include <cstddef>
#include <string>

namespace texts {

// The application's title; it also captions the default error box.
inline constexpr const char* ApplicationTitle = "Velka Instalilo";
// Asked before an install is cancelled.
inline constexpr const char* AskCancel = "Ĉu vi vere volas nuligi la instaladon?";

// ---- The data package ----

inline std::string PackageLacks(const std::string& package, const std::string& member) {
    return "En la datumdosiero \"" + package + "\" mankas \"" + member + "\".";
}
inline std::string NotAPackage(const std::string& file) {
    return "La dosiero \"" + file + "\" ne estas datumdosiero de la instalilo.";
}

// ---- The game folder ----

inline std::string FolderChanged(const std::string& gameDir) {
    return "La dosierujo \"" + gameDir +
           "\" ne plu estas tiu, kiu estis kontrolita: ĝia nomo nun kondukas al alia dosierujo. Nenio estas ŝanĝita; "
           "elektu la dosierujon denove.";
}

// ---- The journal of a run ----

inline std::string FolderBusy(const std::string& gameDir) {
    return "Alia instalado aŭ forigo nun laboras en \"" + gameDir + "\"; provu denove, kiam ĝi finis.";
}
inline std::string JournalLeft(const std::string& gameDir, const std::string& journal) {
    return "En \"" + gameDir + "\" restas ĵurnalo de interrompita rulo: \"" + journal + "\".";
}
// A file refused as a journal, and why (one of the texts below).
inline std::string NotAJournal(const std::string& file, const std::string& why) {
    return "La dosiero \"" + file + "\" ne estas ĵurnalo de la instalilo: " + why;
}
inline constexpr const char* JournalNotOurs = "ĝi ne estas farita de ĉi tiu uzanto, aŭ aliaj rajtas ŝanĝi ĝin";
inline constexpr const char* JournalNotPlain = "ĝi ne estas simpla dosiero";
// A refused journal, renamed so that later runs go on.
inline std::string JournalSetAside(const std::string& file, const std::string& why, const std::string& aside) {
    return "La dosiero \"" + file + "\" ne estas ĵurnalo de la instalilo (" + why +
           "); ĝi estas flankenmetita kiel \"" + aside + "\", kaj nenio estas malfarita.";
}
inline constexpr const char* JournalTooLarge = "ĝi estas tro granda";
inline constexpr const char* JournalChanged = "ĝi ŝanĝiĝis dum ĝi estis legata";
// A run whose journal would grow past what a reader takes.
inline std::string JournalFull(const std::string& file) {
    return "La ĵurnalo \"" + file + "\" ne povas kreski plu: la rulo faras tro multajn ŝanĝojn.";
}
inline constexpr const char* JournalNoHeader = "ĝia unua linio ne estas kapo de ĵurnalo";
inline std::string JournalLineDamaged(size_t line) { return "la linio " + std::to_string(line) + " estas difektita"; }
// Record n of a journal, followed by what is wrong with it.
inline std::string JournalRecord(size_t n) { return "la ero " + std::to_string(n); }
inline constexpr const char* RecordOutOfOrder = " ne estas en ordo";
inline constexpr const char* RecordAfterEnd = " sekvas la finon de la rulo";
inline constexpr const char* RecordOutsideGame = " nomas vojon ekster la dosierujo de la ludo";
inline constexpr const char* RecordMalformed = " estas misformita";
inline constexpr const char* RecordNoTemporary = " nomas neniun provizoran dosieron";
inline constexpr const char* RecordNoBackup = " nomas neniun savkopion";
inline constexpr const char* RecordNoEntry = " rilatas al neniu ero";
inline constexpr const char* RecordUnknown = " estas de nekonata speco";

}  // namespace texts
