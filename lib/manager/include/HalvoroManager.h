#pragma once
// The co-simulation manager: one object per process that couples a simulation run to the Halvoro
// bus. The public run data members are read and written directly by callers built from this
// header, so their order and widths are part of the interface.

#include "CCarSimPort.h"
#include "HalvoroManagerExport.h"
#include "HalvoroPortTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class HALVORO_MANAGER_API HalvoroManager {
public:
    static HalvoroManager& Instance();
    ~HalvoroManager();

    void AddInputPort(const std::string& name, double* variable);
    void AddOutputPort(const std::string& name, double* variable);
    CCarSimPort* GetPort(const std::string& name);
    bool GetDataPort(const std::string& name, void* value);
    bool Initialize();
    bool isInitialisationSucceed();
    bool SynchronizeAndCompute(double time);
    bool Close();

private:
    std::vector<CCarSimPort*> m_ports;  // registration order; the ports live until the process ends

public:
    int* m_pNbImport;
    int* m_pNbExport;
    double* m_pStartTime;
    double* m_pStopTime;
    double* m_pTimeStep;
    double* m_pTime;
    char* m_pModelVersion;
    char* m_pProductVersion;
    char* m_pVsVersion;

private:
    char* m_pSHM;
    void* m_pIXD;
    int32_t m_shmId;
    int32_t m_semId;
    int32_t m_endInitStatus;
    bool m_bInitSucceed;
    // Fields beyond the fixed ones go last: callers built from this header reach the run data by position.
    std::vector<CCarSimPort*> m_stepInputs;  // the inputs of the step under way, found by WritePorts

    static HalvoroManager m_instance;

    HalvoroManager();
    HalvoroManager(const HalvoroManager&) = delete;
    HalvoroManager& operator=(const HalvoroManager&) = delete;

    void AddPortW(CCarSimPort* port);
    bool InitHalvoro();
    void HLVRSETTIMES(double* step, double* start, double* stop);
    void EndHalvoroInitialisation();

    bool WritePorts();
    bool Synchronize();
    bool ReadPorts();
    bool CloseHalvoro();

    double GetTickCount();
    double GetImposedTime();
    bool Compute(double time);
    bool Compute();
    void SaveAndCloseIXD();
    int32_t PauseSimuAndWaitForSynchro(char* shm);
};
