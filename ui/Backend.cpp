/*
 * Keeps the pointer to the active backend and gives TBackend its base behaviour: do nothing,
 * refuse, or print to stderr. A backend that overrides only some methods inherits the rest of
 * these answers.
 */
#include "ui/Backend.h"

#include <cstdio>

namespace {

TBackend* g_backend = nullptr;

// Never destroyed: components that outlive main() still tell it their end.
TBackend& QuietBackend() {
    static TBackend* quiet = new TBackend;
    return *quiet;
}

}  // namespace

TBackend& backend() { return g_backend ? *g_backend : QuietBackend(); }

// Takes no ownership and deletes neither backend. Passing the returned pointer back later restores
// the earlier state, also when it was null.
TBackend* SetBackend(TBackend* b) {
    TBackend* previous = g_backend;
    g_backend = b;
    return previous;
}

void TBackend::Changed(TComponent&, Prop) {}
void TBackend::Destroyed(TComponent&) {}
void TBackend::Repaint(TControl&) {}
void TBackend::BeginModal(TForm&) {}
void TBackend::EndModal(TForm&) {}
void TBackend::ProcessMessages() {}
bool TBackend::HandleMessage() { return false; }

// A YesNo box has no cancel answer, so its refusal is mrNo; Ok and OkCancel both give mrCancel.
TModalResult TBackend::ShowMessageBox(TForm*, const std::string&, const std::string&, TMsgIcon, TMsgButtons buttons) {
    return buttons == TMsgButtons::YesNo ? mrNo : mrCancel;
}

void TBackend::ShowErrorBox(TForm*, const std::string& caption, const std::string& text) {
    // Nobody would see the box; keep the error where someone may.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool TBackend::Confirm(TForm*, const TConfirmation&) { return false; }

std::optional<std::string> TBackend::ShowOpenDialog(TForm*, const TFileOpenDialog&) { return std::nullopt; }

void TBackend::ShellOpen(TForm*, const std::string&) {}
