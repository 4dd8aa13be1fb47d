/*
 * Keeps a progress position inside its range and the active page of a page control in step with
 * its sheets. Pages come and go only through ChildAdded and ChildRemoved, which TControl calls
 * when a parent changes or a child is destroyed. The active page is stored as an index, so a
 * removal has to correct it.
 */
#include "ui/ComCtrls.h"

#include <algorithm>
#include <string>

#include "platform/Errors.h"

void TProgressBar::SetRange(int min, int max) {
    if (max < min) throw ERangeError(std::string(ClassName()) + " property out of range");
    if (min == min_ && max == max_) return;
    min_ = min;
    max_ = max;
    Notify(Prop::Range);
    // Clamps the old position into the new range: at 80 of 0..100, a range of 0..50 gives 50. The
    // backend hears of the range first.
    SetPosition(position_);
}

void TProgressBar::SetPosition(int v) { StoreProp(position_, std::clamp(v, min_, max_), Prop::Position); }

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

int TTabSheet::PageIndex() const {
    TPageControl* pc = PageControl();
    return pc ? pc->IndexOfPage(this) : -1;
}

TTabSheet* TPageControl::Pages(int index) const {
    if (index < 0 || index >= PageCount()) return nullptr;
    return static_cast<TTabSheet*>(pages_[static_cast<size_t>(index)]);
}

int TPageControl::IndexOfPage(const TTabSheet* page) const {
    if (!page) return -1;
    auto it = std::find(pages_.begin(), pages_.end(), static_cast<const TControl*>(page));
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void TPageControl::SetActivePage(TTabSheet* page) { SetActivePageIndex(IndexOfPage(page)); }

void TPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= PageCount()) index = -1;
    StoreProp(active_, index, Prop::ActivePage);
}

bool TPageControl::ShowsChild(const TControl& c) const {
    auto* sheet = dynamic_cast<const TTabSheet*>(&c);
    return !sheet || sheet == ActivePage();
}

void TPageControl::ChildAdded(TControl& c) {
    auto* sheet = dynamic_cast<TTabSheet*>(&c);
    if (!sheet) return;
    pages_.push_back(sheet);
    // Holds also after the active page was taken away: the next sheet added becomes active.
    if (active_ < 0) SetActivePageIndex(PageCount() - 1);
}

void TPageControl::ChildRemoved(TControl& c) {
    // Plain pointers are compared, because a sheet that is being destroyed no longer passes a
    // dynamic_cast to TTabSheet.
    auto it = std::find(pages_.begin(), pages_.end(), &c);
    if (it == pages_.end()) return;
    int index = static_cast<int>(it - pages_.begin());
    pages_.erase(it);
    if (index == active_)
        StoreProp(active_, -1, Prop::ActivePage);
    else if (index < active_)
        --active_;  // the same page, one place further up
}
