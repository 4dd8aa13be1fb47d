// The Esperanto texts that velka writes for players, in one place: a new
// project's sample settings, readme and translated file, the progress messages
// of the scripts it generates, and the hint under a failed folder check.
// velka's own messages to translators are English.
#pragma once
#include <map>
#include <string>

#include "engine/SettingsKeys.h"

namespace velka::player {

// A new project's sample values; a key without one is left empty.
inline const std::map<std::string, std::string> kSampleValues = {
    {keys::WindowCaption, "Ludo - Esperanta traduko"},
    {keys::MainCaption, "Bonvenon!"},
    {keys::Description, "Ĉi tiu instalilo aldonas la esperantan tradukon al la ludo. Elektu la dosierujon de la ludo."},
    {keys::Subcaption, "Esperanta traduko, versio 1.0"},
    {keys::ReadmeCaption, "Legu min"},
    {keys::ReadmeSubcaption, "Bonvolu legi ĉi tion antaŭ ol daŭrigi."},
    {keys::InstallCaption, "Instalado"},
    {keys::InstallSubcaption, "La traduko estas instalata, bonvolu atendi."},
    {keys::FinishCaption, "Preta!"},
    // The finish page keeps it after a removal too: it must read right after either.
    {keys::FinishSubcaption, "Ĉio estas preta."},
    {keys::FinishDescription, "La esperanta traduko estas instalita. Por forigi ĝin, lanĉu ĉi tiun instalilon denove."},
    {keys::CancelDescription, "La instalo estis nuligita. Via ludo restis kiel antaŭe."},
    {keys::UninstallCaption, "Forigado"},
    {keys::UninstallSubcaption, "La traduko estas forigata, bonvolu atendi."},
    {keys::UninstallDescription, "La traduko estas forigita."},
    {keys::Logo, keys::True},
    {keys::Cover, keys::True},
    {keys::Readme, "legumin.txt"},
    {keys::UninstallFile, "forigo.velka"},
    {keys::RequiredFiles, "dosieroj.txt"},
    {keys::DetectPathFromReg, keys::False},
    {keys::RegRootKey, "HKEY_LOCAL_MACHINE"},
    {keys::RegKeyPath, "Software\\Ludo"},
    {keys::RegValue, "Path"},
};

inline constexpr const char* kSampleReadme =
    "Esperanta traduko\r\n"
    "=================\r\n"
    "\r\n"
    "Dankon, ke vi elektis ĉi tiun tradukon!\r\n"
    "\r\n"
    "La instalilo konservas la originalajn dosierojn de la ludo kaj remetas\r\n"
    "ilin, kiam vi forigas la tradukon.\r\n";
inline constexpr const char* kSampleTranslatedFile =
    "Ĉi tiu dosiero estas ekzemplo: anstataŭigu ĝin per la tradukitaj dosieroj.\r\n";

// The progress messages of generated scripts.
inline constexpr const char* kMakingFolders = "Kreas dosierujojn...";
inline constexpr const char* kCopyingTranslation = "Kopias la tradukitajn dosierojn...";
inline constexpr const char* kPatchingGameFiles = "Flikas la dosierojn de la ludo...";
inline constexpr const char* kReplacingGameFiles = "Anstataŭigas la dosierojn de la ludo...";
inline constexpr const char* kCopyingUninstaller = "Kopias la forigilon...";
inline constexpr const char* kInstalled = "Preta.";
inline constexpr const char* kCancelling = "Nuligas la instalon...";
inline constexpr const char* kCancelled = "La instalo estas nuligita.";
inline constexpr const char* kRemoving = "Forigas la tradukon...";
inline constexpr const char* kRemovingUninstaller = "Forigas la forigilon...";
inline constexpr const char* kRemoved = "La traduko estas forigita.";

// Under a failed folder check, for the player.
inline constexpr const char* kCheckHint = "Ĉu la ludo estas la ĝusta versio? Kontrolu la dosierojn per la ludbutiko.";

}  // namespace velka::player
