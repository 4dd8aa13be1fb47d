// What the About box shows of its maker beyond its fixed texts: the four link
// targets and the visible texts of the website and e-mail links. Kept in this
// one place so a translation team can put in its own.
#pragma once

namespace about {

inline constexpr const char* WebsiteUrl = "https://example.org/";
inline constexpr const char* WebsiteText = "example.org";
inline constexpr const char* MailAddress = "tradukisto@example.org";
// The e-mail link's target is "mailto:" followed by the address.
inline constexpr const char* MailTarget = "mailto:tradukisto@example.org";
inline constexpr const char* ForumUrl = "https://example.org/forumo/tinkro";
inline constexpr const char* VideoUrl = "https://example.org/video/tinkro";

}  // namespace about
