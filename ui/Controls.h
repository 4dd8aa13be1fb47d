// Base classes of the window-framework layer. Components and controls hold
// their own state; every change of a property is stored first and then told to
// the active backend (ui/Backend.h), which may reflect it in a real window.
// Without a window attached a setter only stores. Texts are UTF-8; positions
// and sizes are pixels at 96 DPI, relative to the parent.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"

// What changed, as told to TBackend::Changed. A setter that stores the value
// already held tells nothing.
enum class Prop {
    Parent,
    Bounds,      // Left, Top, Width, Height
    ClientSize,  // TForm
    Visible,
    Enabled,
    TabOrder,
    Font,  // also reaches the children that take this font
    Color,
    Caption,  // Caption and Text, one text (a memo's lines too)
    ReadOnly,
    WordWrap,
    AutoSize,
    Transparent,
    ScrollBars,
    Range,     // TProgressBar Min, Max
    Position,  // TProgressBar
    Picture,   // TImage, when a new picture is set
    Shape,     // TBevel Shape, Style
    Bevel,     // TPanel BevelOuter, BevelKind
    ParentBackground,
    ActivePage,     // TPageControl
    TabVisible,     // TTabSheet
    Interval,       // TTimer
    FormStyle,      // TForm BorderStyle, Position
    Options,        // TFileOpenDialog Options, DefaultFolder, Title
    ActiveControl,  // TForm
};

// System colours are resolved by the backend (bits 0-7 name the system colour).
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;

// Character sets of a font, as the system numbers them.
inline constexpr uint8_t charsetDefault = 1;
inline constexpr uint8_t charsetRussian = 204;

// Height is the character height in pixels at 96 DPI (11 px is 8 pt).
struct TFont {
    std::string Name = "Tahoma";
    int Height = 11;
    bool Bold = false;
    uint8_t Charset = charsetDefault;
    bool operator==(const TFont&) const = default;
};

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A slot in which a backend keeps what it attached to a component (a window,
// a timer id). Released by the component after TBackend::Destroyed.
struct TBackendData {
    virtual ~TBackendData() = default;
};

// Anything with a name and an owner: controls, timers, dialogs. The owner only
// lists what it owns (FindComponent); C++ scope decides lifetime, and whichever
// of owner and owned goes first unhooks itself from the other.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr, std::string name = {});
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    // The owned component with exactly this name, or null.
    TComponent* FindComponent(std::string_view name) const;
    virtual const char* ClassName() const { return "TComponent"; }

    std::unique_ptr<TBackendData> BackendData;

protected:
    // Tells the backend, unless p is a change that a hold keeps back (TControl::SetHeld).
    void Notify(Prop p);
    // Stores value and notifies when it differs from what was stored.
    template <class T, class U>
    bool StoreProp(T& field, U&& value, Prop p) {
        if (field == value) return false;
        field = std::forward<U>(value);
        Notify(p);
        return true;
    }

private:
    friend class TControl;
    std::string name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    bool held_ = false;
    uint32_t heldChanges_ = 0;  // bits by Prop
};

class TWinControl;

// A visible thing on a form. Caption and Text are one text. A control takes
// its parent's font until it is given one of its own (ParentFont).
class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner = nullptr, std::string name = {});
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }

    bool Visible() const { return visible_; }
    void SetVisible(bool v) { StoreProp(visible_, v, Prop::Visible); }
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { StoreProp(enabled_, v, Prop::Enabled); }
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { StoreProp(tabOrder_, v, Prop::TabOrder); }

    // The own font, or the nearest parent's while ParentFont holds.
    const TFont& Font() const;
    void SetFont(const TFont& f);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);

    TColor Color() const { return color_; }
    void SetColor(TColor c) { StoreProp(color_, c, Prop::Color); }

    const std::string& Caption() const { return text_; }
    void SetCaption(std::string s) { StoreProp(text_, std::move(s), Prop::Caption); }
    const std::string& Text() const { return text_; }
    void SetText(std::string s) { StoreProp(text_, std::move(s), Prop::Caption); }

    // Visible, and so is every parent (a tab sheet only while it is the active page).
    bool Showing() const;
    // Enabled, and so is every parent.
    bool EnabledWithParents() const;
    // What a user could reach now: showing, enabled, and not behind a modal
    // form or an open dialog.
    bool AcceptsInput() const;
    // Asks the backend to draw the control again at once.
    void Repaint();

    // While held, a new Caption or Position is stored at once (and reads back
    // at once) but reaches the backend only by ShowHeld, or when the hold
    // ends: a value that changes many times a frame is drawn once. Every
    // other property reaches the backend as ever.
    bool Held() const { return held_; }
    void SetHeld(bool held);
    // Whether a held change waits to be shown.
    bool HasHeld() const { return heldChanges_ != 0; }
    // Tells the backend the held changes, with the values of now; false when
    // none waited.
    bool ShowHeld();

protected:
    // Derived classes set their own defaults here, untold.
    std::string text_;
    TColor color_ = clBtnFace;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    bool enabled_ = true;
    int tabOrder_ = 0;
    TFont font_;
    bool parentFont_ = true;
};

// A control that is a window of its own and may hold other controls.
class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    // The controls whose parent this is, in the order they were put here.
    const std::vector<TControl*>& Controls() const { return controls_; }

protected:
    friend class TControl;
    // Whether a child counts as shown while this control shows (pages override).
    virtual bool ShowsChild(const TControl&) const { return true; }
    virtual void ChildAdded(TControl&) {}
    virtual void ChildRemoved(TControl&) {}

private:
    std::vector<TControl*> controls_;
};

// A control drawn by its parent, without a window of its own.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TGraphicControl"; }
};
