/*
 * Builds the user-visible messages and throws the matching exception class. File errors show the
 * expanded path and the system's text for a code passed in by the caller, so calls made here
 * cannot change it.
 */
#include "platform/Errors.h"

#include "platform/FileSystem.h"

void RaiseOpenError(const std::string& path, int code) {
    throw EFOpenError("Cannot open file \"" + sys::ExpandFileName(path) + "\". " + SysErrorMessage(code));
}

void RaiseCreateError(const std::string& path, int code) {
    throw EFCreateError("Cannot create file \"" + sys::ExpandFileName(path) + "\". " + SysErrorMessage(code));
}

void RaiseWriteError(const std::string& path, int code) {
    throw EWriteError("Cannot write file \"" + sys::ExpandFileName(path) + "\". " + SysErrorMessage(code));
}

void RaiseConvertError(const std::string& text) { throw EConvertError("'" + text + "' is not a valid integer value"); }
