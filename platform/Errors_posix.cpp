#include <cerrno>
#include <cstring>

#include "platform/Errors.h"

std::string SysErrorMessage(int code) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(code, buf, sizeof buf);
    return s ? s : "Unknown error " + std::to_string(code);
}

int LastOSError() { return errno; }
