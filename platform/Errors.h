// Exceptions of the platform layer. Each carries the exact message text that
// users see (error boxes, `velka: <message>`); callers catch by class.
#pragma once
#include <stdexcept>
#include <string>

// Root of every error the system raises or passes on.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
};

class EStreamError : public Exception {
    using Exception::Exception;
};
// "Cannot open file \"%s\". %s"
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
// "Cannot create file \"%s\". %s"
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
// "Stream read error"
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
// "Stream write error"; for a file, "Cannot write file \"%s\". %s"
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
// "'%s' is not a valid integer value"
class EConvertError : public Exception {
    using Exception::Exception;
};
// "No mapping for the Unicode character exists in the target multi-byte code page"
class EEncodingError : public Exception {
    using Exception::Exception;
};
// zlib layer failures while inflating / deflating.
class EZDecompressionError : public Exception {
    using Exception::Exception;
};
class EZCompressionError : public Exception {
    using Exception::Exception;
};
// Picture decoders: "Bitmap image is not valid", "Not a valid PNG file", "CRC Error".
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};
// "Invalid data type for '%s'"
class ERegistryException : public Exception {
    using Exception::Exception;
};
// "%s property out of range"
class ERangeError : public Exception {
    using Exception::Exception;
};
// Refusals of the archive writer and other argument errors of our own tools.
class EArgumentError : public Exception {
    using Exception::Exception;
};
// A data package that opens but does not load, or lacks a member the installer needs.
class EPackageError : public Exception {
    using Exception::Exception;
};

namespace msg {
inline constexpr const char* StreamRead = "Stream read error";
inline constexpr const char* StreamWrite = "Stream write error";
inline constexpr const char* NoMapping =
    "No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr const char* BitmapInvalid = "Bitmap image is not valid";
inline constexpr const char* PngInvalid = "Not a valid PNG file";
inline constexpr const char* PngCrc = "CRC Error";
// The reason given for a file that another of our streams holds without sharing.
inline constexpr const char* FileInUse = "The file is being used by another process";
// The reason given for a link, FIFO, device or socket where a file is to be read or written.
inline constexpr const char* NotRegularFile = "The name is not that of a plain file";
}  // namespace msg

// The operating system's text for an error code (errno on POSIX, GetLastError on Windows).
std::string SysErrorMessage(int code);
// The code of the last failed OS call of this thread.
int LastOSError();

[[noreturn]] void RaiseOpenError(const std::string& path, int code);
[[noreturn]] void RaiseCreateError(const std::string& path, int code);
// EWriteError "Cannot write file \"%s\". %s": a write to an open file failed
// (disk full, quota, I/O error).
[[noreturn]] void RaiseWriteError(const std::string& path, int code);
[[noreturn]] void RaiseConvertError(const std::string& text);
