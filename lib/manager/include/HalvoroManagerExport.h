#pragma once
// Export marker of the manager library: the one place that knows how each platform exports a class.

#if defined(_WIN32)
#if defined(HALVORO_MANAGER_BUILD)
#define HALVORO_MANAGER_API __declspec(dllexport)
#else
#define HALVORO_MANAGER_API __declspec(dllimport)
#endif
#else
#define HALVORO_MANAGER_API __attribute__((visibility("default")))
#endif
