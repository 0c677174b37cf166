// exp, sin and cos for setting the decoder up (a filter's coefficients, a
// tone's turn per sample), to double precision. The math library would be
// one more library loaded, and its symbols looked up, at every start of
// the program, for a few calls made only when a sound is decoded.
#pragma once

namespace setup_math {

constexpr double pi = 3.14159265358979323846;

// e to the x, for |x| up to a few hundred.
inline double exp_of(double x) {
    constexpr double ln2 = 0.69314718055994530942;
    // x = k ln 2 + r with |r| at most ln 2 / 2, where the series is quick.
    const int k = static_cast<int>(x / ln2 + (x >= 0 ? 0.5 : -0.5));
    const double r = x - k * ln2;
    double term = 1, sum = 1;
    for (int n = 1; n < 24; ++n) {
        term *= r / n;
        sum += term;
    }
    for (int i = 0; i < k; ++i)
        sum *= 2;
    for (int i = 0; i > k; --i)
        sum /= 2;
    return sum;
}

// The sine of x, for |x| up to a few hundred.
inline double sin_of(double x) {
    // Into [-pi, pi], then the series.
    const int turns = static_cast<int>(x / (2 * pi) + (x >= 0 ? 0.5 : -0.5));
    const double r = x - turns * 2 * pi;
    double term = r, sum = r;
    for (int n = 1; n < 30; ++n) {
        term *= -r * r / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

inline double cos_of(double x) {
    return sin_of(x + pi / 2);
}

}  // namespace setup_math
