#include "wizard/Program.h"

#include "engine/UserTexts.h"
#include "engine/Velko.h"
#include "ui/Forms.h"
#include "wizard/AboutUnit.h"
#include "wizard/MainUnit.h"

void CreateProgramForms(const std::string& programFolder) {
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.SetTitle(texts::ApplicationTitle);
    Application.CreateForm<TMainForm>(nullptr, programFolder);
    Application.CreateForm<TAboutForm>();
}

int RunProgram(const std::string& programFolder) {
    CreateProgramForms(programFolder);
    Application.Run();
    // Velko is set only once the package has loaded, so closing the wizard without installing
    // still gives 0.
    return MainForm && MainForm->Velko ? 0 : 1;
}
