#pragma once
// One named scalar exchanged with the co-simulation bus at every synchronised step.

#include "HalvoroManagerExport.h"
#include "HalvoroPortTypes.h"

#include <cstring>
#include <memory>
#include <string>

class HALVORO_MANAGER_API CCarSimPort {
public:
    CCarSimPort(const std::string& name, tHLVRPortDir dir, tHLVRPortType type);
    CCarSimPort(const std::string& name, tHLVRPortDir dir, tHLVRPortType type, void* data);
    CCarSimPort(const CCarSimPort& other);
    CCarSimPort& operator=(const CCarSimPort& other);
    ~CCarSimPort();

    // Defined here, not behind the library's dynamic-link table: the step runs them for every port.
    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::string GetPortName() const { return m_portName; }
    std::string GetSignalName() const { return m_signalName; }
    tHLVRPortDir GetDir() const { return m_dir; }
    tHLVRPortType GetType() const { return m_type; }
    void* GetDataPtr() const { return m_pData; }
    char* GetSHM() const { return m_pSHM; }
    void SetSHM(char* handle) { m_pSHM = handle; }

    // Each argument designates one 8-byte floating-point value of the caller.
    bool SetDataPtr(void* data);
    bool SetInitialData(const void* value);
    bool SetData(const void* value) {
        if (m_pData == nullptr || value == nullptr || !HoldsDoubles())
            return false;
        std::memcpy(m_pData, value, sizeof(double));
        return true;
    }
    bool ResetData();
    bool GetInitialData(void* value) const;
    bool GetData(void* value) const {
        if (m_pData == nullptr || value == nullptr || !HoldsDoubles())
            return false;
        std::memcpy(value, m_pData, sizeof(double));
        return true;
    }

private:
    bool HoldsDoubles() const { return m_type == HLVR_TYPE_DOUBLE; }

    std::string m_name;
    std::string m_portName;
    std::string m_signalName;
    tHLVRPortDir m_dir;
    tHLVRPortType m_type;
    void* m_pInitialData;
    void* m_pData;
    char* m_pSHM;
    // The cells the port owns; m_pData designates m_dataCell until the port is bound, and the cell
    // stays allocated while it is.
    std::unique_ptr<double> m_initialCell;
    std::unique_ptr<double> m_dataCell;
};
