/*
 * Reads registry values through a replaceable source, held in a process-wide atomic pointer where
 * null stands for the system's registry. A TRegistry settles on its source when constructed, so a
 * later SetRegistrySource does not affect it. It holds at most one open key, and choosing a root
 * or opening another key closes that one first, even if the new open then fails.
 */
#include "platform/Registry.h"

#include <atomic>

#include "platform/Errors.h"

namespace {
std::atomic<TRegistrySource*> g_source{nullptr};
}  // namespace

void SetRegistrySource(TRegistrySource* source) { g_source.store(source); }

TRegistrySource& CurrentRegistrySource() {
    TRegistrySource* s = g_source.load();
    return s ? *s : SystemRegistry();
}

TRegistry::TRegistry(uint32_t access) : access_(access), source_(&CurrentRegistrySource()) {}

TRegistry::TRegistry(uint32_t access, TRegistrySource& source) : access_(access), source_(&source) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(uint32_t rootKey) {
    CloseKey();
    root_ = rootKey;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    CloseKey();
    std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
    // The default access 0x000F013F leaves 0x0100 here, so the first attempt asks for 0x00020119.
    const uint32_t view = access_ & (reg::kWow64_64Key | reg::kWow64_32Key);
    // A user may be granted less than KEY_READ on a key below HKLM; reading values still works.
    for (uint32_t rights :
         {reg::kRead, reg::kStandardRightsRead | reg::kQueryValue | reg::kEnumerateSubKeys, reg::kQueryValue}) {
        key_ = source_->OpenKey(root_, path, rights | view);
        if (key_) return true;
    }
    return false;
}

void TRegistry::CloseKey() { key_.reset(); }

std::string TRegistry::ReadString(const std::string& name) {
    std::string text;
    if (!key_) return text;
    switch (key_->ReadValue(name, text)) {
    case TRegValueKind::Text: return text;
    case TRegValueKind::Missing: return {};
    case TRegValueKind::Other: break;
    }
    throw ERegistryException("Invalid data type for '" + name + "'");
}

bool TRegistry::ValueExists(const std::string& name) {
    std::string text;
    // A value of another type counts as existing, though ReadString would throw for it.
    return key_ && key_->ReadValue(name, text) != TRegValueKind::Missing;
}
