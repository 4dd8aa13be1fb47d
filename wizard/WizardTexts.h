// The wizard's own texts, in Esperanto and in one place: the main window's
// captions and messages and the About box's. What the About box shows of its
// maker (the links and their texts) is kept together at the end, so a
// translation team can put in its own; the link labels have fixed widths
// (website 81 px, e-mail 90 px at 96 DPI): longer texts are cut.
#pragma once
#include <cstddef>
#include <string>

namespace texts {

// ---- The main window ----

inline constexpr const char* ErrorCaption = "Eraro!";
inline constexpr const char* NoPackage = "Arkivo kun datumoj ne estas trovita!";
inline constexpr const char* FolderRefused = "En la montrita dosierujo dosieroj de la ludo ne estis trovitaj!";
inline constexpr const char* AskRemoval =
    "Ĉu vi certe volas forigi la tradukon\r\nkaj revenigi la ludon al defaŭlta stato?";
inline constexpr const char* NoFolder = "Vojo de instalo";
inline constexpr const char* GameRestored = "La ludo estis restarigita.";
inline constexpr const char* RunInterrupted = "La antaŭa instalado aŭ forigo en ĉi tiu dosierujo estis interrompita.";

inline constexpr const char* Next = "Plu >";
inline constexpr const char* Remove = "Forigi";
inline constexpr const char* Finish = "Fini!";
inline constexpr const char* Cancel = "Nuligo";
inline constexpr const char* Back = "< Reen";
inline constexpr const char* Help = "?";
inline constexpr const char* Browse = "Observo";

// The lines under a refused folder's warning: what made the check fail.
inline constexpr const char* FileMissing = "mankas: ";
inline constexpr const char* FileDiffers = "malsamas: ";
inline constexpr const char* LineWithoutFile = "(linio sen dosiernomo)";
// After a list cut short.
inline std::string AndMore(size_t count) { return "... kaj " + std::to_string(count) + " pliaj"; }
// After a removal's own text, before the files it left.
inline constexpr const char* KeptFiles = "Ĉi tiuj dosieroj ŝanĝiĝis post la instalo kaj restis: ";
// Then before the originals it could not put back over such files.
inline constexpr const char* LeftOriginals = "Tiuj originaloj restis, ĉar la ludo nun havas aliajn: ";

// ---- The About box ----

inline constexpr const char* AboutCaption = "Pri la programo";
inline constexpr const char* AboutClose = "Fermi";

}  // namespace texts

namespace about {

inline constexpr const char* Maker = "Nobla Tinkro";
inline constexpr const char* Version = "Versio 1.1";
inline constexpr const char* WebsiteUrl = "https://example.org/";
inline constexpr const char* WebsiteText = "example.org";
inline constexpr const char* MailAddress = "info@example.org";
// The e-mail link's target is "mailto:" followed by the address.
inline constexpr const char* MailTarget = "mailto:info@example.org";
inline constexpr const char* ForumUrl = "https://example.org/forumo/tinkro";
inline constexpr const char* ForumText = "Tinkro ĉe Reddit";
inline constexpr const char* VideoUrl = "https://example.org/video/tinkro";
inline constexpr const char* VideoText = "Jutub-kanalo";

}  // namespace about
