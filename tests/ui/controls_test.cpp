/*
 * Tests the user interface controls as plain objects: setters store state and report changes to
 * the installed backend, and a recording backend stands in to collect those reports. The backend
 * is global, so the recorder installs itself on construction and puts the former one back when it
 * is destroyed. The later tests need no recorder and read results from the controls themselves,
 * such as inherited fonts, parent links, progress ranges, active pages and pictures. Most controls
 * are locals, so the order in which they are destroyed is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "ui/Backend.h"
#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"

namespace {

// Remembers every notification, and attaches data to see that it is released.
class RecordingBackend : public TBackend {
public:
    // Counts its own destruction in an int that belongs to someone else, which therefore has to
    // outlive the control holding the data.
    struct Data : TBackendData {
        explicit Data(int* released) : released(released) {}
        ~Data() override { ++*released; }
        int* released;
    };

    // A recorder declared before the controls is destroyed after them and so hears their Destroyed
    // calls too. Several can nest if they go in reverse order, as locals do.
    RecordingBackend() { previous = SetBackend(this); }
    ~RecordingBackend() override { SetBackend(previous); }

    void Changed(TComponent& c, Prop p) override { changes.emplace_back(c.Name(), p); }
    // Name and data state are noted at once, because the component is on its way out and the
    // reference may not be kept.
    void Destroyed(TComponent& c) override {
        destroyed.push_back(c.Name());
        destroyedHadData.push_back(c.BackendData != nullptr);
    }

    std::vector<std::pair<std::string, Prop>> changes;
    std::vector<std::string> destroyed;
    std::vector<bool> destroyedHadData;
    int released = 0;
    TBackend* previous = nullptr;
};

TEST(Notifications, EverySetterTellsItsPropertyOnceAndOnlyOnChange) {
    RecordingBackend be;
    TForm form(nullptr, "Form");
    // The first argument is the owner, not the parent. The button starts without a parent, which
    // is why the parent row below still has something to change.
    TButton button(&form, "Btn");
    TLabel label(&form, "Lbl");
    TEdit edit(&form, "Edt");
    TMemo memo(&form, "Memo");
    TProgressBar bar(&form, "Bar");
    TPanel panel(&form, "Pnl");
    TBevel bevel(&form, "Bev");
    TTimer timer(&form, "Tmr");
    TFileOpenDialog dialog(&form, "Dlg");
    TPageControl pages(&form, "PC");
    TTabSheet sheet(&form, "Sheet");
    TImage image(&form, "Img");
    TBitmap pic;
    pic.SetSize(2, 2);

    struct Case {
        const char* what;
        // Run twice: the first call has to change the property and the second has to find it
        // already set.
        std::function<void()> set;
        std::string name;
        Prop prop;
    };
    // The rows share their controls and run in order, so each needs a value that differs from what
    // earlier rows left. SetLeft(9), for example, follows bounds with a left of 1.
    std::vector<Case> cases = {
        {"caption", [&] { button.SetCaption("Plu >"); }, "Btn", Prop::Caption},
        {"text", [&] { edit.SetText("x"); }, "Edt", Prop::Caption},
        {"enabled", [&] { button.SetEnabled(false); }, "Btn", Prop::Enabled},
        {"visible", [&] { button.SetVisible(false); }, "Btn", Prop::Visible},
        {"bounds", [&] { button.SetBounds(1, 2, 3, 4); }, "Btn", Prop::Bounds},
        {"left", [&] { button.SetLeft(9); }, "Btn", Prop::Bounds},
        {"tab order", [&] { button.SetTabOrder(3); }, "Btn", Prop::TabOrder},
        {"font",
         [&] {
             label.SetFont({"Tahoma", 19, true});
         },
         "Lbl", Prop::Font},
        {"color", [&] { panel.SetColor(clWhite); }, "Pnl", Prop::Color},
        {"parent", [&] { button.SetParent(&form); }, "Btn", Prop::Parent},
        {"auto size", [&] { label.SetAutoSize(false); }, "Lbl", Prop::AutoSize},
        {"word wrap", [&] { label.SetWordWrap(true); }, "Lbl", Prop::WordWrap},
        {"transparent", [&] { label.SetTransparent(false); }, "Lbl", Prop::Transparent},
        {"read only", [&] { edit.SetReadOnly(true); }, "Edt", Prop::ReadOnly},
        {"memo lines",
         [&] {
             TStringList l;
             l.Add("a");
             memo.SetLines(l);
         },
         "Memo", Prop::Caption},
        {"scroll bars", [&] { memo.SetScrollBars(TScrollStyle::Vertical); }, "Memo", Prop::ScrollBars},
        {"range", [&] { bar.SetMax(9); }, "Bar", Prop::Range},
        {"position", [&] { bar.SetPosition(4); }, "Bar", Prop::Position},
        {"bevel kind", [&] { panel.SetBevelKind(TBevelKind::Soft); }, "Pnl", Prop::Bevel},
        {"parent background", [&] { panel.SetParentBackground(false); }, "Pnl", Prop::ParentBackground},
        {"shape", [&] { bevel.SetShape(TBevelShape::Frame); }, "Bev", Prop::Shape},
        {"timer enabled", [&] { timer.SetEnabled(false); }, "Tmr", Prop::Enabled},
        {"interval", [&] { timer.SetInterval(50); }, "Tmr", Prop::Interval},
        {"default folder", [&] { dialog.SetDefaultFolder("C:\\x"); }, "Dlg", Prop::Options},
        {"tab visible", [&] { sheet.SetTabVisible(false); }, "Sheet", Prop::TabVisible},
        {"picture", [&] { image.SetPicture(pic); }, "Img", Prop::Picture},
        {"client size", [&] { form.SetClientSize(500, 300); }, "Form", Prop::ClientSize},
        {"form position", [&] { form.SetPosition(TFormPosition::ScreenCenter); }, "Form", Prop::FormStyle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what construction and earlier rows reported, so that the count below belongs to
        // this setter alone.
        be.changes.clear();
        c.set();
        // An ASSERT ends the test here, since changes[0] does not exist when nothing was told.
        ASSERT_EQ(be.changes.size(), 1u);
        EXPECT_EQ(be.changes[0].first, c.name);
        EXPECT_EQ(be.changes[0].second, c.prop);
        be.changes.clear();
        if (c.prop != Prop::Picture) {  // a new picture is always news
            c.set();
            EXPECT_TRUE(be.changes.empty()) << "the same value again told the backend";
        }
    }
}

// A held control keeps only its caption and position from the backend; what
// it tells later are the values it has then, each once.
TEST(Notifications, AHeldControlTellsCaptionAndPositionOnlyWhenShown) {
    TForm form(nullptr, "Form");
    TProgressBar bar(&form, "Bar");
    TLabel label(&form, "Lbl");
    std::vector<std::string> told;
    struct Values : RecordingBackend {
        // A local class cannot use the variables of its function, hence the pointer. It has to be
        // set before the first notification, as Changed uses it unchecked.
        std::vector<std::string>* told;
        void Changed(TComponent& c, Prop p) override {
            RecordingBackend::Changed(c, p);
            // The casts hold because this test changes only a progress bar and a label; a timer,
            // for one, might not be a TControl.
            auto& ctl = static_cast<TControl&>(c);
            if (p == Prop::Caption) told->push_back(c.Name() + " " + ctl.Caption());
            if (p == Prop::Position)
                told->push_back(c.Name() + " " + std::to_string(static_cast<TProgressBar&>(c).Position()));
            if (p == Prop::Range) told->push_back(c.Name() + " range");
            if (p == Prop::Enabled) told->push_back(c.Name() + " enabled");
        }
    } values;
    values.told = &told;

    bar.SetHeld(true);
    label.SetHeld(true);
    EXPECT_FALSE(bar.ShowHeld()) << "nothing waited";
    for (int i = 1; i <= 50; ++i) {
        // All fifty values of each control shrink to one waiting value, the latest.
        bar.SetPosition(i);
        label.SetCaption("Linio " + std::to_string(i));
    }
    EXPECT_EQ(bar.Position(), 50) << "a held value reads back at once";
    EXPECT_EQ(label.Caption(), "Linio 50");
    bar.SetRange(0, 200);
    label.SetEnabled(false);
    // Fifty captions and fifty positions were set above, and none of them may appear here.
    EXPECT_EQ(told, (std::vector<std::string>{"Bar range", "Lbl enabled"})) << "only other properties pass";
    EXPECT_TRUE(bar.HasHeld());

    told.clear();
    // The waiting value is told once and then forgotten: a second call finds nothing, and ending
    // the hold later does not tell 50 again.
    EXPECT_TRUE(bar.ShowHeld());
    EXPECT_FALSE(bar.HasHeld());
    EXPECT_FALSE(bar.ShowHeld());
    EXPECT_EQ(told, std::vector<std::string>{"Bar 50"});

    // The end of a hold tells what waited; after it every change passes at once.
    told.clear();
    label.SetHeld(false);
    label.SetCaption("Fino");
    bar.SetHeld(false);
    bar.SetPosition(60);
    EXPECT_EQ(told, (std::vector<std::string>{"Lbl Linio 50", "Lbl Fino", "Bar 60"}));
}

TEST(Notifications, DestroyedKeepsBackendDataUntilAfterwards) {
    RecordingBackend be;
    {
        TButton b(nullptr, "Gone");
        // The button owns the data. Destroyed is called while it is still attached, so a backend
        // can use it for its own clean-up, and it is released after that.
        b.BackendData = std::make_unique<RecordingBackend::Data>(&be.released);
        EXPECT_EQ(be.released, 0);
    }
    ASSERT_EQ(be.destroyed, std::vector<std::string>{"Gone"});
    EXPECT_TRUE(be.destroyedHadData[0]);
    EXPECT_EQ(be.released, 1);
}

TEST(Notifications, WithoutBackendSettersOnlyStore) {
    Application.Reset();
    TBackend* before = SetBackend(nullptr);
    TButton b;
    b.SetCaption("Nuligo");
    b.SetEnabled(false);
    EXPECT_EQ(b.Caption(), "Nuligo");
    EXPECT_FALSE(b.Enabled());
    EXPECT_FALSE(Application.Confirm("?"));  // nobody to say yes
    // Put back by hand, as no recorder is there to do it. The checks above are EXPECT, which go on
    // after a failure, so this line is still reached.
    SetBackend(before);
}

TEST(ControlState, DefaultsAreThoseOfThePlatform) {
    TButton b;
    EXPECT_TRUE(b.Visible());
    EXPECT_TRUE(b.Enabled());
    EXPECT_EQ(b.Width(), 75);
    EXPECT_EQ(b.Height(), 25);
    TForm f;
    // A form starts hidden, unlike the button above, so the tests about Showing call Show on it
    // first.
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(f.Color(), clBtnFace);
    TLabel l;
    EXPECT_TRUE(l.AutoSize());
    EXPECT_FALSE(l.WordWrap());
    EXPECT_TRUE(l.Transparent());
    TMemo m;
    EXPECT_TRUE(m.WordWrap());
    EXPECT_EQ(m.Color(), clWindow);
    TPanel p;
    EXPECT_TRUE(p.ParentBackground());
    TTimer t;
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.Interval(), 1000u);
}

TEST(ControlState, FontComesFromTheNearestParentUntilSet) {
    TForm form;
    TPanel panel;
    TLabel label;
    panel.SetParent(&form);
    label.SetParent(&panel);
    EXPECT_EQ(label.Font(), TFont{});
    // The panel in between has no font of its own, so the form's font reaches the label through
    // it.
    form.SetFont({"Tahoma", 15, false});
    EXPECT_EQ(label.Font().Height, 15);
    // A font of its own cuts the label off from its parents: Arial on the form has no effect until
    // SetParentFont(true) gives up Tahoma.
    label.SetFont({"Tahoma", 19, true});
    EXPECT_FALSE(label.ParentFont());
    form.SetFont({"Arial", 11});
    EXPECT_EQ(label.Font(), (TFont{"Tahoma", 19, true}));
    label.SetParentFont(true);
    EXPECT_EQ(label.Font().Name, "Arial");
}

TEST(ControlState, MemoLinesAndTextAreOne) {
    TMemo m;
    TStringList lines;
    lines.Add("Saluton");
    lines.Add("");
    lines.Add("mondo");
    m.SetLines(lines);
    // The memo puts breaks between the lines but none after the last, whereas TStringList::Text
    // ends with one.
    EXPECT_EQ(m.Text(), "Saluton\r\n\r\nmondo");
    EXPECT_EQ(m.Lines().Strings, lines.Strings);
    m.SetText("a\nb\r\nc");
    EXPECT_EQ(m.Lines().Strings, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ControlState, ParentAndOwnerUnhookWhicheverGoesFirst) {
    TButton* keep = nullptr;
    auto child = std::make_unique<TButton>(nullptr, "B");
    {
        // The child outlives this form, so the form has to clear the child's parent pointer when
        // it goes, or Parent would return a dangling one.
        TForm form(nullptr, "F");
        child->SetParent(&form);
        // Declared after its owner, the label is destroyed first and has to leave the owner's
        // list, or the form would still refer to it in its own destruction.
        TLabel owned(&form, "L");
        EXPECT_EQ(form.FindComponent("L"), &owned);
        EXPECT_EQ(form.FindComponent("nope"), nullptr);
        // The owned label is not counted; SetParent is what puts a control into Controls.
        ASSERT_EQ(form.Controls().size(), 1u);
        keep = child.get();
    }
    EXPECT_EQ(keep->Parent(), nullptr);
    {
        TForm form;
        TButton inner;
        inner.SetParent(&form);
        {
            // The other order: the child goes first and has to take itself out of the parent's
            // list.
            TButton shortLived;
            shortLived.SetParent(&form);
            EXPECT_EQ(form.Controls().size(), 2u);
        }
        EXPECT_EQ(form.Controls(), std::vector<TControl*>{&inner});
    }
}

TEST(ControlState, ParentCannotBecomeItsOwnChild) {
    TPanel outer, inner;
    inner.SetParent(&outer);
    // The call is ignored without an exception. If it were obeyed, a walk up the parents would
    // never end.
    outer.SetParent(&inner);
    EXPECT_EQ(outer.Parent(), nullptr);
}

TEST(ControlState, ShowingAndEnabledFollowTheParents) {
    TForm form;
    form.Show();
    TPanel panel;
    panel.SetParent(&form);
    TButton b;
    b.SetParent(&panel);
    EXPECT_TRUE(b.Showing());
    // Showing takes the parents into account, while Visible is the button's own flag and stays
    // true.
    panel.Hide();
    EXPECT_FALSE(b.Showing());
    EXPECT_TRUE(b.Visible());
    panel.Show();
    panel.SetEnabled(false);
    EXPECT_FALSE(b.EnabledWithParents());
    EXPECT_TRUE(b.Enabled());
    // The panel is visible again by now, so its disabled state alone is what stops the input.
    EXPECT_FALSE(b.AcceptsInput());
}

TEST(ProgressBar, RangeBelowMinimumIsRefusedWithClassName) {
    struct Case {
        const char* what;
        std::function<void(TProgressBar&)> set;
    };
    std::vector<Case> cases = {
        {"max below min", [](TProgressBar& b) { b.SetMax(-1); }},
        {"min above max", [](TProgressBar& b) { b.SetMin(101); }},
        {"range reversed", [](TProgressBar& b) { b.SetRange(5, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TProgressBar bar;
        // The position is moved off its default so that a refused call can be seen to leave
        // minimum, maximum and position alike untouched.
        bar.SetPosition(30);
        try {
            c.set(bar);
            FAIL() << "no error";
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), "TProgressBar property out of range");
        }
        EXPECT_EQ(bar.Min(), 0);
        EXPECT_EQ(bar.Max(), 100);
        EXPECT_EQ(bar.Position(), 30);
    }
}

TEST(ProgressBar, PositionIsClampedIntoTheRange) {
    struct Case {
        int min, max, set, want;
    };
    // With 5..5 the only possible position is 5, and with -10..-2 the 0 has to come down to -2, so
    // the limits are not tied to zero.
    for (Case c : {Case{0, 9, 4, 4}, Case{0, 9, 9, 9}, Case{0, 9, 10, 9}, Case{0, 9, -3, 0}, Case{5, 5, 0, 5},
                   Case{-10, -2, 0, -2}}) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " set " << c.set);
        TProgressBar bar;
        bar.SetRange(c.min, c.max);
        bar.SetPosition(c.set);
        EXPECT_EQ(bar.Position(), c.want);
    }
    // A range that moves away takes the position along.
    TProgressBar bar;
    bar.SetPosition(80);
    bar.SetMax(9);
    EXPECT_EQ(bar.Position(), 9);
    bar.SetMin(0);
    // A maximum equal to the minimum is allowed, unlike one below it, and leaves 0 as the only
    // position.
    bar.SetMax(0);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(PageControl, PagesInOrderOnlyTheActiveOneShows) {
    TForm form;
    form.Show();
    TPageControl pc;
    pc.SetParent(&form);
    TTabSheet s1, s2, s3;
    TButton onS2;
    // The button joins its sheet before the sheet has a page control; the parents added later
    // still count for Showing.
    onS2.SetParent(&s2);
    for (TTabSheet* s : {&s1, &s2, &s3}) s->SetParent(&pc);
    EXPECT_EQ(pc.PageCount(), 3);
    EXPECT_EQ(s3.PageIndex(), 2);
    EXPECT_EQ(pc.ActivePageIndex(), 0);  // the first page added
    EXPECT_FALSE(onS2.Showing());
    pc.SetActivePageIndex(1);
    EXPECT_EQ(pc.ActivePage(), &s2);
    EXPECT_TRUE(onS2.Showing());
    EXPECT_FALSE(s1.Showing());
    // An index past the last page is no error but leaves no page active.
    pc.SetActivePageIndex(7);
    EXPECT_EQ(pc.ActivePageIndex(), -1);
    EXPECT_EQ(pc.ActivePage(), nullptr);
}

TEST(PageControl, RemovingPagesKeepsTheActivePage) {
    TPageControl pc;
    TTabSheet s1, s2;
    auto s0 = std::make_unique<TTabSheet>();
    s0->SetParent(&pc);
    s1.SetParent(&pc);
    s2.SetParent(&pc);
    pc.SetActivePage(&s2);
    // Page s2 moves from index 2 to 1 and stays active, so the active page has to be followed as a
    // page and not as a number.
    s0.reset();
    EXPECT_EQ(pc.PageCount(), 2);
    EXPECT_EQ(pc.ActivePage(), &s2);
    EXPECT_EQ(s2.PageIndex(), 1);
    // When the active page itself is taken out, none is active; s1 does not step in.
    s2.SetParent(nullptr);
    EXPECT_EQ(pc.ActivePage(), nullptr);
    EXPECT_EQ(s2.PageIndex(), -1);
}

TEST(Image, CanvasGivesABlankPictureOfTheControlsSize) {
    TImage img;
    img.SetBounds(1, 80, 500, 185);
    EXPECT_FALSE(img.HasPicture());
    // The first use of Canvas makes the picture, as large as the control and filled with opaque
    // white. The pixel checked below is the last one, at the bottom right.
    TBitmap& canvas = img.Canvas();
    EXPECT_EQ(canvas.Width(), 500);
    EXPECT_EQ(canvas.Height(), 185);
    EXPECT_EQ(canvas.Pixel(499, 184), 0xFFFFFFFFu);
    // A picture given keeps its own size and is a copy.
    TBitmap cover;
    cover.SetSize(600, 200, 0xFF123456u);
    img.SetPicture(cover);
    cover.SetPixel(0, 0, 0);
    // Canvas now hands out the given picture at its 600 pixels and does not make a new blank one
    // of 500.
    EXPECT_EQ(img.Canvas().Width(), 600);
    EXPECT_EQ(img.Picture().Pixel(0, 0), 0xFF123456u);
    // One picture at a time: an alpha picture replaces the opaque one.
    TBitmap32 logo;
    // The alpha of 0x80 is about half opaque and has to come back unchanged.
    logo.SetSize(128, 128, 0x80FF0000u);
    img.SetAlphaPicture(logo);
    EXPECT_FALSE(img.HasPicture());
    EXPECT_EQ(img.AlphaPicture().Pixel(5, 5), 0x80FF0000u);
    img.ClearPicture();
    EXPECT_FALSE(img.HasAlphaPicture());
}

}  // namespace
