// Progress bar and page control. The bar keeps Min <= Max and Position inside
// the range; a page control switches its tab sheets only by code when their
// tabs are hidden.
#pragma once
#include <string>
#include <vector>

#include "ui/Controls.h"

// A range with Max < Min is refused with ERangeError "<class> property out
// of range" and nothing changes; a position outside the range is clamped
// into it, and so is the position when the range moves. Starts 0..100 at 0.
class TProgressBar : public TWinControl {
public:
    using TWinControl::TWinControl;
    const char* ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int v) { SetRange(v, max_); }
    void SetMax(int v) { SetRange(min_, v); }
    void SetRange(int min, int max);
    void SetPosition(int v);

private:
    int min_ = 0, max_ = 100, position_ = 0;
};

class TPageControl;

// One page of a page control; its page index is its place among the pages.
class TTabSheet : public TWinControl {
public:
    using TWinControl::TWinControl;
    const char* ClassName() const override { return "TTabSheet"; }
    // The page control it lies on (its parent), or null.
    TPageControl* PageControl() const;
    int PageIndex() const;
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v) { StoreProp(tabVisible_, v, Prop::TabVisible); }

private:
    bool tabVisible_ = true;
};

// Tab sheets become pages by taking the page control as parent, in that
// order. The first page added becomes the active one; only the active page
// counts as showing.
class TPageControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    const char* ClassName() const override { return "TPageControl"; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const;
    int IndexOfPage(const TTabSheet* page) const;
    TTabSheet* ActivePage() const { return Pages(active_); }
    // A sheet that is not one of the pages gives no active page.
    void SetActivePage(TTabSheet* page);
    // -1 when no page is active. An index out of range gives no active page.
    int ActivePageIndex() const { return active_; }
    void SetActivePageIndex(int index);

protected:
    bool ShowsChild(const TControl& c) const override;
    void ChildAdded(TControl& c) override;
    void ChildRemoved(TControl& c) override;

private:
    // As controls: a sheet leaves this list from its base's end, when it is no
    // longer a TTabSheet.
    std::vector<TControl*> pages_;
    int active_ = -1;
};
