/*
 * Computes a complex-to-real FFT over two buffers it owns: the constructor plans them, transform()
 * runs the plan and the destructor releases everything, with planning and destruction under one
 * shared lock.
 */
#include "platform/InverseRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>

#include "platform/FftwPlannerLock.h"

InverseRealFft::InverseRealFft(int size)
    : m_size(size)
{
    std::lock_guard lock(fftwPlannerMutex());
    m_input = reinterpret_cast<std::complex<float> *>(fftwf_alloc_complex(size / 2 + 1));
    m_output = fftwf_alloc_real(size);
    m_plan = m_input && m_output
        ? fftwf_plan_dft_c2r_1d(size, reinterpret_cast<fftwf_complex *>(m_input), m_output, FFTW_ESTIMATE)
        : nullptr;
    // A throwing constructor gets no destructor call, so both buffers are released here.
    if (!m_plan) {
        fftwf_free(m_input);
        fftwf_free(m_output);
        throw std::runtime_error("FFT set-up failed");
    }
    std::fill(m_input, m_input + size / 2 + 1, std::complex<float>());
}

InverseRealFft::~InverseRealFft()
{
    std::lock_guard lock(fftwPlannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    fftwf_free(m_input);
    fftwf_free(m_output);
}

void InverseRealFft::transform()
{
    fftwf_execute(static_cast<fftwf_plan>(m_plan));
}
