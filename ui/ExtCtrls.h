// Pictures, bevels, panels, timers and link labels.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"
#include "ui/Controls.h"

// Shows its picture unscaled from the top-left corner, cut at its own size.
// The picture is either opaque (Picture) or has an alpha channel
// (AlphaPicture, blended over what lies behind the control); setting one
// clears the other. The image keeps its own copy of what it is given.
class TImage : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    const char* ClassName() const override { return "TImage"; }
    const TBitmap& Picture() const { return picture_; }
    bool HasPicture() const { return !picture_.Empty(); }
    void SetPicture(const TBitmap& b);
    const TBitmap32& AlphaPicture() const { return alphaPicture_; }
    bool HasAlphaPicture() const { return !alphaPicture_.Empty(); }
    void SetAlphaPicture(const TBitmap32& b);
    void ClearPicture();
    // The opaque picture to draw into. An image without one first gets a
    // white bitmap of the control's size. Changes through it tell nothing:
    // call Repaint() to show them.
    TBitmap& Canvas();

private:
    TBitmap picture_;
    TBitmap32 alphaPicture_;
};

enum class TBevelShape { Box, Frame, TopLine, BottomLine, LeftLine, RightLine, Spacer };
enum class TBevelStyle { Lowered, Raised };

class TBevel : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    const char* ClassName() const override { return "TBevel"; }
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape v) { StoreProp(shape_, v, Prop::Shape); }
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle v) { StoreProp(style_, v, Prop::Shape); }

private:
    TBevelShape shape_ = TBevelShape::Box;
    TBevelStyle style_ = TBevelStyle::Lowered;
};

enum class TBevelCut { None, Lowered, Raised };
enum class TBevelKind { None, Tile, Soft, Flat };

// A plain container. With ParentBackground it shows its parent's background
// instead of painting its Color.
class TPanel : public TWinControl {
public:
    using TWinControl::TWinControl;
    const char* ClassName() const override { return "TPanel"; }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut v) { StoreProp(bevelOuter_, v, Prop::Bevel); }
    TBevelKind BevelKind() const { return bevelKind_; }
    void SetBevelKind(TBevelKind v) { StoreProp(bevelKind_, v, Prop::Bevel); }
    bool ParentBackground() const { return parentBackground_; }
    void SetParentBackground(bool v) { StoreProp(parentBackground_, v, Prop::ParentBackground); }

private:
    TBevelCut bevelOuter_ = TBevelCut::Raised;
    TBevelKind bevelKind_ = TBevelKind::None;
    bool parentBackground_ = true;
};

// Ticks only while Enabled with an Interval above 0. Starts enabled at
// 1000 ms. The backend decides when to tick (the headless one: only when a
// test asks) and calls Tick().
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner = nullptr, std::string name = {});
    ~TTimer() override;
    const char* ClassName() const override { return "TTimer"; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { StoreProp(enabled_, v, Prop::Enabled); }
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms) { StoreProp(interval_, ms, Prop::Interval); }
    // Whether a tick would run OnTimer now.
    bool Active() const { return enabled_ && interval_ > 0 && OnTimer; }
    // Runs OnTimer once if Active(); returns whether it ran.
    bool Tick();
    TNotifyEvent OnTimer;

    // Every timer alive, oldest first (for backends that drive them all).
    static const std::vector<TTimer*>& All();

private:
    bool enabled_ = true;
    unsigned interval_ = 1000;
};

// One anchor of link markup: <a href="target">text</a>.
struct TLinkItem {
    std::string Href;
    std::string Id;
    std::string Text;
    size_t Start = 0;  // where Text begins in the plain text
};

// Link markup taken apart: the text as shown (tags removed) and its anchors.
// Tag and attribute names are matched without regard to case; values may be
// quoted with " or ' or not at all. An anchor without "</a>" runs to the end;
// an opening tag without its '>' is no anchor and stays text.
struct TLinkMarkup {
    std::string PlainText;
    std::vector<TLinkItem> Links;
};
TLinkMarkup ParseLinkMarkup(std::string_view markup);

enum class TSysLinkType { URL, ID };
using TSysLinkEvent = std::function<void(TObject* Sender, const std::string& Link, TSysLinkType LinkType)>;

// The system's hyperlink control: Caption is link markup.
class TLinkLabel : public TWinControl {
public:
    using TWinControl::TWinControl;
    const char* ClassName() const override { return "TLinkLabel"; }
    TLinkMarkup Markup() const { return ParseLinkMarkup(Caption()); }
    // Runs OnLinkClick with the anchor's href (its id when it has no href);
    // false when there is no such anchor.
    bool ClickLink(size_t index = 0);
    TSysLinkEvent OnLinkClick;
};
