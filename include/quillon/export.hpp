// quillon — marks the declarations libquillon.so exports.
//
// The library is built with hidden visibility: only what carries QUILLON_EXPORT (the public
// classes and functions of quillon.hpp) is visible to programs that link it.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_EXPORT __attribute__((visibility("default")))
#else
#define QUILLON_EXPORT
#endif
