#pragma once
// The external-model callbacks that the bridge hands to the solver, and the manager they reach.

#include "HalvoroManager.h"
#include "vs_solver_api.h"

// The manager singleton, bound when the bridge library is loaded.
extern HalvoroManager& halvoroManager;

extern "C" {
// Does nothing: the bridge defines no parameter of its own.
void external_setdef(void);
// Returns 0: the bridge recognises no keyword of its own.
int external_scan(char* keyword, char* rest);
// Records the solver time; declares the ports and connects at the set-up, exchanges at each step.
void external_calc(double t, vs_ext_loc where);
// Writes the coupling note at the top of the echo file.
void external_echo(vs_ext_loc where);
}
