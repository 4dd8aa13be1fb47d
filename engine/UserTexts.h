// The system's own texts that more than one program shows: the wizard and
// velka ask the same question and carry the same title.
#pragma once

namespace texts {

// The application's title; it also captions the default error box.
inline constexpr const char* ApplicationTitle = "Velka Instalilo";
// Asked before an install is cancelled.
inline constexpr const char* AskCancel = "\xC4\x88u vi vere volas nuligi la instaladon?";

}  // namespace texts
