// Functions that a supported Windows may lack (or that the import libraries
// may not know), looked up at run time from a table: each entry names the
// function and the pointer it fills. The caller finds the module: one
// the process has loaded already, or one loaded from System32 only.
#pragma once
#include <windows.h>

#include <initializer_list>

namespace dyn {

struct TProc {
    const char* Name;
    void* Slot;
    void (*Store)(void* slot, FARPROC proc);
    bool Required;
};

// One table row: the function `name` into `slot`, null when it is absent.
template <class F>
TProc Proc(F& slot, const char* name, bool required = true) {
    return {name, &slot,
            [](void* s, FARPROC p) { *static_cast<F*>(s) = reinterpret_cast<F>(reinterpret_cast<void*>(p)); },
            required};
}
// A row whose function the caller can do without.
template <class F>
TProc Optional(F& slot, const char* name) {
    return Proc(slot, name, false);
}

// Fills every row's pointer from module (all null without a module); true
// when every required function was found.
bool Resolve(HMODULE module, std::initializer_list<TProc> table);

}  // namespace dyn
