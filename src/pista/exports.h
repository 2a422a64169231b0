// The function table: every export of the library that the load resolved. Filled once by Load,
// before any other thread uses the binding, and only read afterwards.
#pragma once

#include "pz_api.h"

namespace pista {

struct Exports {
#define PISTA_SLOT(name, ret, args) name##_fn name = nullptr;
    PZ_REQUIRED_EXPORTS(PISTA_SLOT)
    PZ_OPTIONAL_EXPORTS(PISTA_SLOT)
    PZ_EXT_EXPORTS(PISTA_SLOT)
    PZ_DT_EXPORTS(PISTA_SLOT)
#undef PISTA_SLOT
};

const Exports& exports();
// True once a load has resolved every required function.
bool loaded();

// Calls a drivetrain function when the library has it, else answers 0 without calling.
template <class Fn, class... Args>
int32_t dtCall(Fn fn, pz_handle h, Args... args) {
    return fn != nullptr ? fn(h, args...) : 0;
}

}  // namespace pista
