#include "ui/ControlsRunView.h"

#include "ui/Forms.h"

void TControlsRunView::ProcessMessages() { Application.ProcessMessages(); }
