/*
 * Fills a table of function pointers by name, going on after a miss so that no slot stays unset.
 */
#include "platform/DynProcs_win.h"

namespace dyn {

bool Resolve(HMODULE module, std::initializer_list<TProc> table) {
    bool all = module != nullptr;
    for (const TProc& p : table) {
        const FARPROC proc = module ? GetProcAddress(module, p.Name) : nullptr;
        p.Store(p.Slot, proc);
        if (!proc && p.Required) all = false;
    }
    return all;
}

}  // namespace dyn
