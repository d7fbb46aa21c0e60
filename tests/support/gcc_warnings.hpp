// GCC 12 with optimisation warns that the copies made by `"text" +
// std::to_string(n)` may overlap (GCC bug 105651): they cannot. The lines
// that show it are wrapped in these, which silence only that warning and
// only for GCC.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define GCC_RESTRICT_FALSE_POSITIVE_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define GCC_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define GCC_RESTRICT_FALSE_POSITIVE_BEGIN
#define GCC_RESTRICT_FALSE_POSITIVE_END
#endif
