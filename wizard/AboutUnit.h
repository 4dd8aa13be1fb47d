// The About box: the program's name, maker and version and four links to the
// maker, shown modally by the main window's help button. Created hidden at
// start and kept until the program ends; closing only hides it.
#pragma once
#include <string>
#include <string_view>

#include "platform/Bitmap.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/StdCtrls.h"

class TAboutForm : public TForm {
public:
    explicit TAboutForm(TComponent* owner = nullptr);
    ~TAboutForm() override;
    const char* ClassName() const override { return "TAboutForm"; }

    TImage Velkero;         // the box's own picture, from the program's resources
    TLabel Label1;          // the program's name, bold
    TLabel Label2;          // its maker
    TLabel Label3;          // its version
    TLinkLabel LinkLabel1;  // e-mail
    TLinkLabel LinkLabel2;  // video channel
    TLinkLabel LinkLabel3;  // forum profile
    TButton Button1;        // "Fermi": hides the box
    TLinkLabel LinkLabel4;  // website

    void LinkLabel1LinkClick(TObject* Sender, const std::string& Link, TSysLinkType LinkType);
    void LinkLabel2LinkClick(TObject* Sender, const std::string& Link, TSysLinkType LinkType);
    // Serves LinkLabel3 and LinkLabel4.
    void LinkLabel3LinkClick(TObject* Sender, const std::string& Link, TSysLinkType LinkType);
    void Button1Click(TObject* Sender);
};

// The About box while it exists, else null.
extern TAboutForm* AboutForm;

// The box's own picture, decoded from a PNG file with its alpha kept, so the
// window's colour shows through wherever the art is transparent. An empty
// bitmap for no bytes; the decoder's errors pass.
TBitmap32 VelkeroPicture(std::string_view png);
// One anchor of link markup around a text.
std::string LinkMarkup(std::string_view target, std::string_view text);
