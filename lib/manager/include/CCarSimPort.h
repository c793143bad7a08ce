#pragma once
// One named scalar exchanged with the co-simulation bus at every synchronised step.

#include "HalvoroManagerExport.h"
#include "HalvoroPortTypes.h"

#include <memory>
#include <string>

class HALVORO_MANAGER_API CCarSimPort {
public:
    CCarSimPort(const std::string& name, tHLVRPortDir dir, tHLVRPortType type);
    CCarSimPort(const std::string& name, tHLVRPortDir dir, tHLVRPortType type, void* data);
    CCarSimPort(const CCarSimPort& other);
    CCarSimPort& operator=(const CCarSimPort& other);
    ~CCarSimPort();

    std::string GetName() const;
    void SetName(const std::string& name);
    std::string GetPortName() const;
    std::string GetSignalName() const;
    tHLVRPortDir GetDir() const;
    tHLVRPortType GetType() const;
    void* GetDataPtr() const;
    char* GetSHM() const;
    void SetSHM(char* handle);

    // Each argument designates one 8-byte floating-point value of the caller.
    bool SetDataPtr(void* data);
    bool SetInitialData(const void* value);
    bool SetData(const void* value);
    bool ResetData();
    bool GetInitialData(void* value) const;
    bool GetData(void* value) const;

private:
    bool HoldsDoubles() const;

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
