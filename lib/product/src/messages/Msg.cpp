/*
 * Formats and prints numbered messages from registered row tables. registerSet files a table under
 * a set number in g_msg, and needs g_msg to exist once it gets past its first check. GetEntry
 * splits a code into a set and a row position. Print looks up both the message and its kind word,
 * formats the arguments and writes one flushed line.
 */
#include "messages/Msg.h"

#include <cstdlib>

Msg* g_msg = nullptr;

namespace {

// The table whose registration was requested for each set number; zero-initialised before any
// static constructor runs.
const MsgEntry* s_requestedTables[Msg::SET_COUNT];

}  // namespace

Msg::Msg() : m_sets{}, m_verbosity(0) {}

MsgSet* Msg::registerSet(uint32_t setId, const MsgEntry* rows, int32_t count) {
    // Asking again with the very table already requested for this set returns nullptr without
    // touching g_msg, so only a different table under a taken number ends the program.
    if (setId < SET_COUNT && s_requestedTables[setId] == rows) {
        return nullptr;
    }
    if (setId >= SET_COUNT || g_msg->m_sets[setId] != nullptr) {
        fprintf(stderr, "Msg::registerSet: message set %u is already registered.\n", setId);
        fflush(stderr);
        exit(1);
    }
    s_requestedTables[setId] = rows;
    MsgSet* set = new MsgSet{rows, count, setId};
    g_msg->m_sets[setId] = set;
    return set;
}

// The row is picked by its position, code % ROWS_PER_SET, not by its id. A negative code becomes a
// huge unsigned set or index and is rejected by the checks below.
const MsgEntry* Msg::GetEntry(int32_t code) const {
    const int32_t setId = code / static_cast<int32_t>(ROWS_PER_SET);
    const int32_t index = code % static_cast<int32_t>(ROWS_PER_SET);
    if (static_cast<uint32_t>(setId) >= SET_COUNT) {
        fprintf(stderr, "msg_set=%d out of range !!!(0->%d)\n", setId, SET_COUNT);
        return nullptr;
    }
    const MsgSet* set = m_sets[setId];
    if (set == nullptr) {
        fprintf(stderr, "msg_set:%d not registered\n", setId);
        return nullptr;
    }
    if (static_cast<uint32_t>(index) >= ROWS_PER_SET) {
        fprintf(stderr, "msg_idx:%d out of range!!!(0->%d)\n", index, ROWS_PER_SET);
        return nullptr;
    }
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(set->m_count)) {
        fprintf(stderr, "msg_idx:%d doesn't exist !!!(nb msg=%d)\n", index, set->m_count);
        return nullptr;
    }
    return &set->m_rows[index];
}

void Msg::Print(FILE* stream, int32_t kind, int32_t code, va_list args) const {
    const MsgEntry* entry = GetEntry(code);
    const MsgEntry* kindWord = GetEntry(kind);
    if (entry == nullptr || kindWord == nullptr) {
        return;
    }
    // A longer text is cut to the buffer by vsnprintf; only a real formatting error stops here.
    char text[TEXT_SIZE];
    if (vsnprintf(text, sizeof text, entry->m_text, args) < 0) {
        return;
    }
    // The printed number is the set's base plus the row's own id, so a row at position 5 with id
    // 100 prints as base + 100.
    const uint32_t number = static_cast<uint32_t>(code / static_cast<int32_t>(ROWS_PER_SET)) * ROWS_PER_SET +
                            static_cast<uint32_t>(entry->m_id);
    fprintf(stream, "%s %s (%u):%s\n", kindWord->m_text, m_prefix.c_str(), number, text);
    fflush(stream);
}

void Msg::Error(int32_t code, ...) const {
    va_list args;
    va_start(args, code);
    Print(stderr, KIND_ERROR, code, args);
    va_end(args);
}

void Msg::Warning(int32_t code, int32_t level, ...) const {
    // Only levels below the verbosity print; with the constructor's verbosity of 0, no warning of
    // level 0 or above appears.
    if (level >= m_verbosity) {
        return;
    }
    va_list args;
    va_start(args, level);
    Print(stderr, KIND_WARNING, code, args);
    va_end(args);
}

void Msg::Info(int32_t code, ...) const {
    va_list args;
    va_start(args, code);
    Print(stdout, KIND_INFO, code, args);
    va_end(args);
}
