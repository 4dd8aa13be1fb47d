/*
 * Finds a numbered RCDATA resource in the running program's own module and copies its bytes out.
 */
#include <windows.h>

#include "platform/ProgramResource.h"

std::string ProgramResource(int id) {
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!info) return {};
    HGLOBAL loaded = LoadResource(nullptr, info);
    DWORD size = SizeofResource(nullptr, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return {};
    // The explicit size keeps zero bytes inside the data.
    return std::string(static_cast<const char*>(bytes), size);
}
