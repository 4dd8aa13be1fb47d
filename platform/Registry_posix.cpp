#include "platform/Registry.h"

namespace {

// No registry here. A reader of a Wine prefix's *.reg files would be another
// TRegistrySource, installed with SetRegistrySource.
class NoRegistry : public TRegistrySource {
public:
    std::unique_ptr<TRegistryKey> OpenKey(uint32_t, const std::string&, uint32_t) override { return nullptr; }
};

}  // namespace

TRegistrySource& SystemRegistry() {
    static NoRegistry none;
    return none;
}
