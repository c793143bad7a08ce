#pragma once
// Port direction and type, and the record that announces a port to the bus client library.
// These are shared with the bus library, so they carry no class and no standard-library type.

#include <cstddef>
#include <cstdint>

enum tHLVRPortDir : int32_t {
    HLVR_PORT_IN = 1,   // from the bus to the simulation
    HLVR_PORT_OUT = 3,  // from the simulation to the bus
};

enum tHLVRPortType : int32_t {
    HLVR_TYPE_DOUBLE = 9,  // one 8-byte floating-point value, the only type that carries data
};

// One record per announced port. Every pointer has the process's width, so the 64-bit layout is
// 48 bytes and the 32-bit layout (the zero field being a pointer too) 32 bytes:
//
//   field           64-bit offset   32-bit offset
//   m_name                0               0
//   m_dir                 8               4
//   m_type               12               8
//   m_count              16              12
//   m_flag0, m_flag1  20, 21          16, 17
//   m_pData              24              20
//   m_pReserved          32              24
//   m_pIXD               40              28
struct tHLVRPortInfo {
    char* m_name;  // NUL-terminated copy of the port name, valid during the call only
    tHLVRPortDir m_dir;
    tHLVRPortType m_type;
    int32_t m_count;    // always 1
    uint8_t m_flag0;    // always 0
    uint8_t m_flag1;    // always 0
    void* m_pData;      // the port's data pointer, may be null
    void* m_pReserved;  // always null
    void* m_pIXD;       // the tool's interface description object, may be null
};

static_assert(sizeof(tHLVRPortDir) == 4 && sizeof(tHLVRPortType) == 4, "enumerations are 32-bit");
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(tHLVRPortInfo) == 48, "64-bit port record layout");
static_assert(offsetof(tHLVRPortInfo, m_dir) == 8 && offsetof(tHLVRPortInfo, m_type) == 12 &&
                  offsetof(tHLVRPortInfo, m_count) == 16 && offsetof(tHLVRPortInfo, m_flag0) == 20 &&
                  offsetof(tHLVRPortInfo, m_flag1) == 21 && offsetof(tHLVRPortInfo, m_pData) == 24 &&
                  offsetof(tHLVRPortInfo, m_pReserved) == 32 && offsetof(tHLVRPortInfo, m_pIXD) == 40,
              "64-bit port record offsets");
#else
static_assert(sizeof(tHLVRPortInfo) == 32, "32-bit port record layout");
static_assert(offsetof(tHLVRPortInfo, m_dir) == 4 && offsetof(tHLVRPortInfo, m_type) == 8 &&
                  offsetof(tHLVRPortInfo, m_count) == 12 && offsetof(tHLVRPortInfo, m_flag0) == 16 &&
                  offsetof(tHLVRPortInfo, m_flag1) == 17 && offsetof(tHLVRPortInfo, m_pData) == 20 &&
                  offsetof(tHLVRPortInfo, m_pReserved) == 24 && offsetof(tHLVRPortInfo, m_pIXD) == 28,
              "32-bit port record offsets");
#endif
