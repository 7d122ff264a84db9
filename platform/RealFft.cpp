#include "platform/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>

#include "platform/FftwPlannerLock.h"

std::mutex &fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

RealFft::RealFft(int size)
    : m_size(size)
{
    std::lock_guard lock(fftwPlannerMutex());
    m_input = fftwf_alloc_real(size);
    m_output = reinterpret_cast<std::complex<float> *>(fftwf_alloc_complex(size / 2 + 1));
    m_plan = m_input && m_output
        ? fftwf_plan_dft_r2c_1d(size, m_input, reinterpret_cast<fftwf_complex *>(m_output), FFTW_ESTIMATE)
        : nullptr;
    if (!m_plan) {
        fftwf_free(m_input);
        fftwf_free(m_output);
        throw std::runtime_error("FFT set-up failed");
    }
    std::fill(m_input, m_input + size, 0.0f);
}

RealFft::~RealFft()
{
    std::lock_guard lock(fftwPlannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    fftwf_free(m_input);
    fftwf_free(m_output);
}

void RealFft::transform()
{
    fftwf_execute(static_cast<fftwf_plan>(m_plan));
}
