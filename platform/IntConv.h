// The text-to-integer conversion of the typed settings look-ups: optional
// leading blanks, a sign, decimal digits or hex behind $, x, X, 0x, 0X.
#pragma once
#include <cstdint>
#include <string>

// Throws EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int32_t& value);
