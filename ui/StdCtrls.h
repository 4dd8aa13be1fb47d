// The standard controls: push button, label, one-line edit box and memo. Each
// holds its state as the base classes do; nothing here reacts to input by
// itself: a backend (or a test) calls Click() when the user clicks.
#pragma once
#include <string>

#include "platform/StringList.h"
#include "ui/Controls.h"

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner = nullptr, std::string name = {});
    const char* ClassName() const override { return "TButton"; }
    // Runs OnClick whatever the button's state; the state is the caller's to
    // check (TControl::AcceptsInput).
    void Click();
    TNotifyEvent OnClick;
};

// A text drawn on its parent. With AutoSize the backend fits the size to the
// text on one line; with WordWrap the text breaks inside the given width.
// Transparent (the default) leaves the parent's picture under the text.
class TLabel : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    const char* ClassName() const override { return "TLabel"; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v) { StoreProp(autoSize_, v, Prop::AutoSize); }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v) { StoreProp(wordWrap_, v, Prop::WordWrap); }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v) { StoreProp(transparent_, v, Prop::Transparent); }

private:
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool transparent_ = true;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner = nullptr, std::string name = {});
    const char* ClassName() const override { return "TEdit"; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { StoreProp(readOnly_, v, Prop::ReadOnly); }

private:
    bool readOnly_ = false;
};

enum class TScrollStyle { None, Horizontal, Vertical, Both };

// A multi-line edit box. Its text is its lines joined by CR LF (no break
// after the last); setting either changes both and tells Prop::Caption.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner = nullptr, std::string name = {});
    const char* ClassName() const override { return "TMemo"; }
    TStringList Lines() const;
    void SetLines(const TStringList& lines);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { StoreProp(readOnly_, v, Prop::ReadOnly); }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v) { StoreProp(wordWrap_, v, Prop::WordWrap); }
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v) { StoreProp(scrollBars_, v, Prop::ScrollBars); }

private:
    bool readOnly_ = false;
    bool wordWrap_ = true;
    TScrollStyle scrollBars_ = TScrollStyle::None;
};
