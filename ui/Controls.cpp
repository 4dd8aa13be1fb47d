/*
 * Keeps the owner lists and the parent tree consistent and passes property changes on to the
 * active backend. Notify is the gate: a change goes straight to the backend or, if a hold keeps it
 * back, is marked as a bit that ShowHeld sends later. Font, Showing and EnabledWithParents are
 * worked out by walking up the parents at each call, so no copy of them has to be updated in the
 * children.
 */
#include "ui/Controls.h"

#include <algorithm>

#include "ui/Backend.h"

namespace {

template <class T>
void Unlist(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

constexpr uint32_t Bit(Prop p) { return 1u << static_cast<unsigned>(p); }
// What a hold keeps back: the values that a long run changes line after line.
constexpr uint32_t kHoldable = Bit(Prop::Caption) | Bit(Prop::Position);
// Bit shifts a 32-bit one, so this must name the last Prop; one added after ActiveControl would
// escape the check.
static_assert(static_cast<unsigned>(Prop::ActiveControl) < 32, "a Prop per bit");

}  // namespace

TComponent::TComponent(TComponent* owner, std::string name) : name_(std::move(name)), owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    backend().Destroyed(*this);
    for (TComponent* c : components_) c->owner_ = nullptr;
    if (owner_) Unlist(owner_->components_, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    for (TComponent* c : components_)
        if (c->name_ == name) return c;
    return nullptr;
}

void TComponent::Notify(Prop p) {
    if (held_ && (Bit(p) & kHoldable)) {
        heldChanges_ |= Bit(p);
        return;
    }
    backend().Changed(*this, p);
}

TControl::TControl(TComponent* owner, std::string name) : TComponent(owner, std::move(name)) {}

TControl::~TControl() {
    if (parent_) {
        parent_->ChildRemoved(*this);
        Unlist(parent_->controls_, this);
    }
}

TWinControl::~TWinControl() {
    // Runs before ~TControl takes this control from its own parent. The children live on without a
    // parent, and would otherwise reach into freed memory from their own destructors.
    for (TControl* c : controls_) c->parent_ = nullptr;
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // A control must not end up inside itself.
    for (const TControl* p = parent; p; p = p->parent_)
        if (p == this) return;
    if (parent_) {
        parent_->ChildRemoved(*this);
        Unlist(parent_->controls_, this);
    }
    parent_ = parent;
    if (parent_) {
        parent_->controls_.push_back(this);
        parent_->ChildAdded(*this);
    }
    Notify(Prop::Parent);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Notify(Prop::Bounds);
}

const TFont& TControl::Font() const {
    static const TFont defaultFont;
    const TControl* c = this;
    while (c->parentFont_) {
        if (!c->parent_) return defaultFont;
        c = c->parent_;
    }
    return c->font_;
}

void TControl::SetFont(const TFont& f) {
    // Compared with the font in effect, so setting the inherited font again only detaches the
    // control from its parent's font and tells nothing.
    bool changed = f != Font();
    font_ = f;
    parentFont_ = false;
    if (changed) Notify(Prop::Font);
}

void TControl::SetParentFont(bool v) {
    if (v == parentFont_) return;
    TFont before = Font();
    if (!v) font_ = before;  // keeps what was shown
    parentFont_ = v;
    if (Font() != before) Notify(Prop::Font);
}

bool TControl::Showing() const {
    if (!visible_) return false;
    if (!parent_) return true;
    return parent_->ShowsChild(*this) && parent_->Showing();
}

bool TControl::EnabledWithParents() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

void TControl::Repaint() { backend().Repaint(*this); }

void TControl::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    if (!held) ShowHeld();
}

bool TControl::ShowHeld() {
    const uint32_t changes = heldChanges_;
    if (!changes) return false;
    // Cleared before the calls, so a change held back while the backend draws is marked anew and
    // not lost.
    heldChanges_ = 0;
    // Every Prop in kHoldable must be listed here too, since its bit is already gone.
    for (Prop p : {Prop::Caption, Prop::Position})
        if (changes & Bit(p)) backend().Changed(*this, p);
    return true;
}
