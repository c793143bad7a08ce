#pragma once
// The numbered message catalogue: the product library's only reporting channel.
//
// A message code names a row: code = set number * 10000 + row index. The printed line shows the
// message number, set number * 10000 + the row's own id, which differs from the code.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One row of a static message table; never changed.
struct MsgEntry {
    int32_t m_id;
    const char* m_text;  // printf format
};

// One registered set, on the heap, owned by the registrar that created it.
struct MsgSet {
    const MsgEntry* m_rows;
    int32_t m_count;
    uint32_t m_setId;
};

class Msg {
public:
    static constexpr uint32_t SET_COUNT = 256;
    static constexpr uint32_t ROWS_PER_SET = 10000;
    // A message's text is cut to this many bytes, its terminating zero included.
    static constexpr size_t TEXT_SIZE = 2048;
    enum Kind : int32_t { KIND_ERROR = 0, KIND_WARNING = 1, KIND_INFO = 2 };

    Msg();
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;

    // Registers a set in the catalogue g_msg. Returns the new record, or nullptr when this table's
    // registration was already requested. A second table for a filled slot ends the process (exit 1).
    static MsgSet* registerSet(uint32_t setId, const MsgEntry* rows, int32_t count);

    // The row of a code, or nullptr after writing the reason to the standard error stream.
    const MsgEntry* GetEntry(int32_t code) const;

    // The part of a text argument that a message can show. A text from a library file can be long
    // and reported many times; formatting it whole each time would cost its length every time.
    static std::string Shown(const std::string& text) { return text.substr(0, TEXT_SIZE - 1); }

    // Writes "<kind word> <prefix> (<number>):<text>\n" and flushes the stream.
    void Print(FILE* stream, int32_t kind, int32_t code, va_list args) const;

    void Error(int32_t code, ...) const;
    // Prints only when level < m_verbosity; otherwise does nothing at all, not even the lookup.
    void Warning(int32_t code, int32_t level, ...) const;
    void Info(int32_t code, ...) const;

    MsgSet* m_sets[SET_COUNT];
    int32_t m_verbosity;
    std::string m_prefix;
};

// The process-wide catalogue, created by the first MessageSetRegistrar and deleted by the last.
extern Msg* g_msg;
