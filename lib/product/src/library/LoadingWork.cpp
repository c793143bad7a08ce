#include "library/LoadingWork.h"

const char* LoadingWork::Exceeded::what() const noexcept {
    return "the library file needs more work than its elements allow";
}

LoadingWork::Counting::Counting(LoadingWork& work) : m_work(work), m_wasCounting(work.m_counting) {
    m_work.m_counting = true;
    m_work.m_cut = false;
}

LoadingWork::Counting::~Counting() {
    m_work.m_counting = m_wasCounting;
}
