#pragma once

// The elementary math functions that the libraries take from a math library,
// served by the C library's. Plain doubles and floats only, so that both
// halves of the libraries can include it.

#include <math.h>

namespace libc_math {

inline double sin(double x) { return ::sin(x); }
inline double cos(double x) { return ::cos(x); }
inline void sincos(double x, double* sine, double* cosine) { ::sincos(x, sine, cosine); }
inline double atan2(double y, double x) { return ::atan2(y, x); }
inline float sinf(float x) { return ::sinf(x); }
inline float cosf(float x) { return ::cosf(x); }
inline float tanf(float x) { return ::tanf(x); }
inline double hypot(double x, double y) { return ::hypot(x, y); }
inline float hypotf(float x, float y) { return ::hypotf(x, y); }
inline double pow(double x, double y) { return ::pow(x, y); }
inline double log(double x) { return ::log(x); }
inline double log1p(double x) { return ::log1p(x); }

}
