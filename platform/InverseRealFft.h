#pragma once

#include <complex>
#include <cstddef>

// Inverse of RealFft (FFTW single precision): from the size/2 + 1 bins of a
// real signal's spectrum back to size() samples, unscaled (size() times the
// signal). The plan and both buffers are made once; transform() allocates
// nothing.
class InverseRealFft {
public:
    explicit InverseRealFft(int size);
    ~InverseRealFft();
    InverseRealFft(const InverseRealFft &) = delete;
    InverseRealFft &operator=(const InverseRealFft &) = delete;

    int size() const { return m_size; }
    // The spectrum: size()/2 + 1 bins. transform() overwrites them.
    std::complex<float> *input() { return m_input; }
    // Computes x[n] = sum X[k] e^(2 pi i k n / size) over the whole spectrum.
    void transform();
    const float *output() const { return m_output; }

private:
    int m_size;
    std::complex<float> *m_input;
    float *m_output;
    void *m_plan;
};
