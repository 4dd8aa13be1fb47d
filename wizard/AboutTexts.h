// What the About box shows of its maker beyond its fixed texts: the four link
// targets and the visible texts of the website and e-mail links. Kept in this
// one place so a translation team can put in its own. The link labels have
// fixed widths (website 81 px, e-mail 90 px at 96 DPI): longer texts are cut.
#pragma once

namespace about {

inline constexpr const char* WebsiteUrl = "https://example.org/";
inline constexpr const char* WebsiteText = "example.org";
inline constexpr const char* MailAddress = "info@example.org";
// The e-mail link's target is "mailto:" followed by the address.
inline constexpr const char* MailTarget = "mailto:info@example.org";
inline constexpr const char* ForumUrl = "https://example.org/forumo/tinkro";
inline constexpr const char* VideoUrl = "https://example.org/video/tinkro";

}  // namespace about
