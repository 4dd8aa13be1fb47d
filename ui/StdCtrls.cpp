#include "ui/StdCtrls.h"

TButton::TButton(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) {
    width_ = 75;
    height_ = 25;
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

TEdit::TEdit(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) { color_ = clWindow; }

TMemo::TMemo(TComponent* owner, std::string name) : TWinControl(owner, std::move(name)) { color_ = clWindow; }

// The list is separate from the memo: changes to it count only after SetLines.
TStringList TMemo::Lines() const {
    TStringList lines;
    lines.SetText(text_);
    return lines;
}

void TMemo::SetLines(const TStringList& lines) {
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        // Lines "a" and "b" give "a\r\nb".
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    SetText(std::move(text));
}
