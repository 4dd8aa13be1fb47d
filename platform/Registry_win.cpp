#include <windows.h>

#include <vector>

#include "platform/Encoding.h"
#include "platform/Handles_win.h"
#include "platform/Registry.h"

namespace {

class Win32Key : public TRegistryKey {
public:
    // A predefined key handed back for an empty path is never closed.
    Win32Key(HKEY h, bool owned) : h_(h), owned_(owned ? h : nullptr) {}

    TRegValueKind ReadValue(const std::string& name, std::string& text) override {
        text.clear();
        const std::wstring wname = enc::Widen(name);
        DWORD type = 0, size = 0;
        LONG r = RegQueryValueExW(h_, wname.c_str(), nullptr, &type, nullptr, &size);
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) return TRegValueKind::Missing;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return TRegValueKind::Other;
        // The value may grow between the two calls; ask again until it fits.
        std::vector<BYTE> buf;
        do {
            buf.resize(size + sizeof(wchar_t));
            size = static_cast<DWORD>(buf.size());
            r = RegQueryValueExW(h_, wname.c_str(), nullptr, &type, buf.data(), &size);
        } while (r == ERROR_MORE_DATA);
        if (r != ERROR_SUCCESS) return TRegValueKind::Missing;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return TRegValueKind::Other;
        std::u16string w(size / 2, u'\0');
        for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(buf[2 * i] | buf[2 * i + 1] << 8);
        // Stored texts need not end in NUL, and may hold text after one.
        size_t nul = w.find(u'\0');
        if (nul != std::u16string::npos) w.resize(nul);
        text = enc::Utf16ToUtf8(w);
        return TRegValueKind::Text;
    }

private:
    HKEY h_;
    TKeyHandle owned_;
};

class Win32Registry : public TRegistrySource {
public:
    std::unique_ptr<TRegistryKey> OpenKey(uint32_t rootKey, const std::string& path, uint32_t access) override {
        HKEY root = reinterpret_cast<HKEY>(static_cast<uintptr_t>(rootKey));
        HKEY h = nullptr;
        if (RegOpenKeyExW(root, enc::Widen(path).c_str(), 0, access, &h) != ERROR_SUCCESS) return nullptr;
        // An empty path may hand back the predefined handle itself, which is never closed.
        return std::make_unique<Win32Key>(h, h != root);
    }
};

}  // namespace

TRegistrySource& SystemRegistry() {
    static Win32Registry win32;
    return win32;
}
