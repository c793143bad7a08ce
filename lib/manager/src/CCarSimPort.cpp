/*
 * Holds a port's values. Each double port owns an initial-value cell and a data cell, and it may
 * be bound to an outside variable. Once bound, reads and writes go through that variable while the
 * initial value stays in the port.
 */
#include "CCarSimPort.h"

#include <cstring>

namespace {

double ReadDouble(const void* from) {
    double value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

void WriteDouble(void* to, double value) {
    std::memcpy(to, &value, sizeof value);
}

}  // namespace

CCarSimPort::CCarSimPort(const std::string& name, tHLVRPortDir dir, tHLVRPortType type)
    : m_name(name), m_dir(dir), m_type(type), m_pInitialData(nullptr), m_pData(nullptr), m_pSHM(nullptr) {
    // Only double ports get cells; any other type keeps both pointers null, so each of its data
    // calls returns false and SetDataPtr cannot bind it.
    if (type == HLVR_TYPE_DOUBLE) {
        m_initialCell = std::make_unique<double>(0.0);
        m_dataCell = std::make_unique<double>(0.0);
        m_pInitialData = m_initialCell.get();
        m_pData = m_dataCell.get();
    }
}

CCarSimPort::CCarSimPort(const std::string& name, tHLVRPortDir dir, tHLVRPortType type, void* data)
    : CCarSimPort(name, dir, type) {
    // A null variable leaves the port on its own data cell.
    SetDataPtr(data);
}

CCarSimPort::CCarSimPort(const CCarSimPort& other)
    : m_name(other.m_name),
      m_portName(other.m_portName),
      m_signalName(other.m_signalName),
      m_dir(other.m_dir),
      m_type(other.m_type),
      m_pInitialData(nullptr),
      m_pData(nullptr),
      m_pSHM(other.m_pSHM) {
    if (!other.m_initialCell || !other.m_dataCell)
        return;
    m_initialCell = std::make_unique<double>(*other.m_initialCell);
    m_pInitialData = m_initialCell.get();
    // Bound means the data pointer no longer designates the source's own cell. A bound copy shares
    // the same outside variable, while an unbound copy points at its own new cell holding the same
    // value.
    const bool otherBound = other.m_pData != other.m_dataCell.get();
    m_dataCell = std::make_unique<double>(*other.m_dataCell);
    m_pData = otherBound ? other.m_pData : m_dataCell.get();
}

CCarSimPort& CCarSimPort::operator=(const CCarSimPort& other) {
    if (this == &other)
        return *this;
    // The copy's cells move over with their addresses, so m_pData stays valid when it designates one.
    CCarSimPort copy(other);
    m_name.swap(copy.m_name);
    m_portName.swap(copy.m_portName);
    m_signalName.swap(copy.m_signalName);
    m_dir = copy.m_dir;
    m_type = copy.m_type;
    m_pInitialData = copy.m_pInitialData;
    m_pData = copy.m_pData;
    m_pSHM = copy.m_pSHM;
    m_initialCell.swap(copy.m_initialCell);
    m_dataCell.swap(copy.m_dataCell);
    return *this;
}

CCarSimPort::~CCarSimPort() = default;

bool CCarSimPort::SetDataPtr(void* data) {
    if (m_pData == nullptr || data == nullptr)
        return false;
    m_pData = data;
    return true;
}

bool CCarSimPort::SetInitialData(const void* value) {
    if (m_pInitialData == nullptr || value == nullptr || !HoldsDoubles())
        return false;
    // Values pass through memcpy, so the caller's double need not be aligned.
    WriteDouble(m_pInitialData, ReadDouble(value));
    return true;
}

bool CCarSimPort::ResetData() {
    if (m_pData == nullptr || m_pInitialData == nullptr || !HoldsDoubles())
        return false;
    // Copies the initial value into the current target, which is the outside variable once bound;
    // the manager does this for each input it announces.
    WriteDouble(m_pData, ReadDouble(m_pInitialData));
    return true;
}

bool CCarSimPort::GetInitialData(void* value) const {
    if (m_pInitialData == nullptr || value == nullptr || !HoldsDoubles())
        return false;
    WriteDouble(value, ReadDouble(m_pInitialData));
    return true;
}
