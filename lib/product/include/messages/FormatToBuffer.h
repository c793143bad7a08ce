#pragma once
#include <cstddef>

// printf-style formatting into the caller's buffer of `size` bytes (terminating zero included).
// Never writes past the buffer: a longer result is cut. Returns the number of characters written,
// without the terminating zero.
int FormatToBuffer(char* buffer, size_t size, const char* format, ...);
