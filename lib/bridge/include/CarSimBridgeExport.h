#pragma once
// Export marker of the solver bridge: the one place that knows how each platform exports a class.

#if defined(_WIN32)
#if defined(CARSIM_BRIDGE_BUILD)
#define CARSIM_BRIDGE_API __declspec(dllexport)
#else
#define CARSIM_BRIDGE_API __declspec(dllimport)
#endif
#else
#define CARSIM_BRIDGE_API __attribute__((visibility("default")))
#endif
