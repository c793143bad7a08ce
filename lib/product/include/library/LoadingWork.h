#pragma once
// The work that reading library files may take. References let libraries share modules, and the
// lookups over shared modules (which library holds what, which module of an id comes first, whether
// a reference would close a cycle) can take work that grows faster than the files; so can copies of
// one text into many modules. Past a first allowance, each element read allows a fixed amount of
// work; a reading that needs more is cut short with a fault, so that no file, however it is built,
// holds up loading for long.

#include <cstdint>
#include <exception>

class LoadingWork {
public:
    struct Limits {
        uint64_t allowance = 1'000'000;  // units of work free of any element
        uint64_t perElement = 100;       // units each element read adds
    };

    // Raised by Charge once the work goes beyond what the elements read allow.
    class Exceeded : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // Counts the work for as long as it lives: while one library file is read.
    class Counting {
    public:
        explicit Counting(LoadingWork& work);
        ~Counting();
        Counting(const Counting&) = delete;
        Counting& operator=(const Counting&) = delete;

    private:
        LoadingWork& m_work;
        bool m_wasCounting;
    };

    // Copying this many bytes of text counts as one unit.
    static constexpr uint64_t BYTES_PER_UNIT = 8;

    void ElementRead() { ++m_elements; }
    // Charges a copy of text that the file holds only once, such as an inherited or a defaulted value.
    void ChargeCopy(uint64_t bytes) { Charge(bytes / BYTES_PER_UNIT); }
    // Adds units of work while counting. Work beyond the allowed is not done: it uses up what is left
    // and raises Exceeded, so that a file cut short leaves no debt to the files read after it.
    void Charge(uint64_t units) {
        if (m_counting) {
            const uint64_t allowed = Allowed();
            if (m_done > allowed || units > allowed - m_done) {
                m_done = allowed;
                m_cut = true;
                throw Exceeded();
            }
            m_done += units;
        }
    }
    // Whether the file being read has been cut short.
    bool IsExceeded() const { return m_cut; }
    bool IsCounting() const { return m_counting; }
    uint64_t Done() const { return m_done; }
    uint64_t Allowed() const { return m_limits.allowance + m_limits.perElement * m_elements; }

    Limits m_limits;

private:
    uint64_t m_done = 0;
    uint64_t m_elements = 0;
    bool m_counting = false;
    bool m_cut = false;
};
