/*
 * Builds the whole About box in code and answers its clicks. The constructor publishes the form in
 * AboutForm, decodes the picture, fills and places the controls, and connects the events last.
 * Link captions carry their own targets as markup, so the click handlers hold no addresses and
 * pass on the link text they receive. The handlers and the main window's help button reach the box
 * through AboutForm without a null check, so a form must exist before either is used.
 */
#include "wizard/AboutUnit.h"

#include "engine/UserTexts.h"
#include "platform/ProgramResource.h"
#include "platform/Stream.h"
#include "wizard/WizardTexts.h"
#include "wizard/resources/ResourceIds.h"

TAboutForm* AboutForm = nullptr;

TBitmap32 VelkeroPicture(std::string_view png) {
    TBitmap32 picture;
    // Returning here keeps the decoder from being run on zero bytes, so an empty resource gives a
    // box without a picture instead of a decoding error.
    if (png.empty()) return picture;
    TMemoryStream bytes;
    bytes.Assign(png.data(), png.size());
    picture.LoadFromStream(bytes);
    return picture;
}

// Both parts go in exactly as given, with no escaping: a double quote in target would end the
// attribute early.
std::string LinkMarkup(std::string_view target, std::string_view text) {
    std::string s = "<a href=\"";
    s += target;
    s += "\">";
    s += text;
    s += "</a>";
    return s;
}

namespace {

void Place(TControl& c, TForm& form, int left, int top, int width, int height) {
    c.SetBounds(left, top, width, height);
    c.SetParent(&form);
}

}  // namespace

TAboutForm::TAboutForm(TComponent* owner)
    : TForm(owner, "AboutForm"),
      Velkero(this, "Velkero"),
      Label1(this, "Label1"),
      Label2(this, "Label2"),
      Label3(this, "Label3"),
      LinkLabel1(this, "LinkLabel1"),
      LinkLabel2(this, "LinkLabel2"),
      LinkLabel3(this, "LinkLabel3"),
      Button1(this, "Button1"),
      LinkLabel4(this, "LinkLabel4") {
    // With several forms the newest one is published, and the handlers of all of them act on it.
    AboutForm = this;

    SetCaption(texts::AboutCaption);
    SetClientSize(320, 157);
    SetBorderStyle(TFormBorderStyle::Single);
    SetPosition(TFormPosition::ScreenCenter);
    SetColor(clBtnFace);
    SetFont(TFont{"Tahoma", 11, false, charsetDefault});

    Velkero.SetAlphaPicture(VelkeroPicture(ProgramResource(VELKO_VELKERO_PNG)));
    Place(Velkero, *this, 13, 13, 128, 128);
    Label1.SetCaption(texts::ApplicationTitle);
    Label1.SetFont(TFont{"Tahoma", 11, true, charsetDefault});
    Place(Label1, *this, 171, 13, 0, 0);
    Label2.SetCaption(about::Maker);
    Place(Label2, *this, 172, 27, 0, 0);
    Label3.SetCaption(about::Version);
    Place(Label3, *this, 172, 41, 0, 0);

    // The four link rows start 14 pixels apart (60, 74, 88, 102) but are 17 high, so neighbours
    // overlap by 3 pixels.
    LinkLabel4.SetCaption(LinkMarkup(about::WebsiteUrl, about::WebsiteText));
    // Tab order differs from the visual order: the website link is on top but comes last, after
    // the button at 3.
    LinkLabel4.SetTabOrder(4);
    Place(LinkLabel4, *this, 171, 60, 81, 17);
    LinkLabel1.SetCaption(LinkMarkup(about::MailTarget, about::MailAddress));
    LinkLabel1.SetTabOrder(0);
    Place(LinkLabel1, *this, 171, 74, 90, 17);
    LinkLabel3.SetCaption(LinkMarkup(about::ForumUrl, about::ForumText));
    LinkLabel3.SetTabOrder(2);
    Place(LinkLabel3, *this, 172, 88, 82, 17);
    LinkLabel2.SetCaption(LinkMarkup(about::VideoUrl, about::VideoText));
    LinkLabel2.SetTabOrder(1);
    Place(LinkLabel2, *this, 171, 102, 66, 17);
    Button1.SetCaption(texts::AboutClose);
    Button1.SetTabOrder(3);
    // Leaves 8 pixels to the right (320 - 237 - 75) and below (157 - 124 - 25).
    Place(Button1, *this, 237, 124, 75, 25);

    LinkLabel1.OnLinkClick = [this](TObject* s, const std::string& l, TSysLinkType t) { LinkLabel1LinkClick(s, l, t); };
    LinkLabel2.OnLinkClick = [this](TObject* s, const std::string& l, TSysLinkType t) { LinkLabel2LinkClick(s, l, t); };
    LinkLabel3.OnLinkClick = [this](TObject* s, const std::string& l, TSysLinkType t) { LinkLabel3LinkClick(s, l, t); };
    LinkLabel4.OnLinkClick = [this](TObject* s, const std::string& l, TSysLinkType t) { LinkLabel3LinkClick(s, l, t); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
}

TAboutForm::~TAboutForm() {
    // A form that is no longer the published one must not clear the pointer to its successor.
    if (AboutForm == this) AboutForm = nullptr;
}

// The shell's answer is not looked at: a target nothing can open just does nothing.
void TAboutForm::LinkLabel1LinkClick(TObject*, const std::string& Link, TSysLinkType) {
    Application.ShellOpen(AboutForm, Link);
}

void TAboutForm::LinkLabel2LinkClick(TObject*, const std::string& Link, TSysLinkType) {
    Application.ShellOpen(AboutForm, Link);
}

void TAboutForm::LinkLabel3LinkClick(TObject*, const std::string& Link, TSysLinkType) {
    Application.ShellOpen(AboutForm, Link);
}

// Closes without deleting, since the help button shows the same object again.
void TAboutForm::Button1Click(TObject*) { AboutForm->Close(); }
