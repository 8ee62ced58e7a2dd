// PosixEventLog.h: the state behind the registry and event log stand-ins natively (see
// PosixApi.h and PosixEventLog.cpp): the process's registry store, its open keys and the
// registered event sources. Private to the platform layer; the test build reads the store
// back through it.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Kernel.h"

// An open registry key: the full path of the key, root included, in upper case.
struct HKEY__ {
    std::wstring strPath;
};

// One stored value: its type and its bytes (a string value as UTF-16LE, as on Windows).
struct CRegistryValue {
    DWORD dwType;
    std::vector<BYTE> data;
};

// An event source handle: the ident its events carry.
struct CEventSource {
    std::string strIdent;
};

struct CEventLogState {
    std::mutex lock;
    // Every key by its full path (VeskRegistryName of "HKEY_LOCAL_MACHINE\<subkey>"), with
    // its values by VeskRegistryName of the value name.
    std::map<std::wstring, std::map<std::wstring, CRegistryValue>> keys;
    std::set<HKEY__*> openKeys;
    std::set<CEventSource*> sources;

    ~CEventLogState();
};

// The state, made at the first use and destroyed with the module; null after that (a call
// from a host's exit code then fails as the system would for lack of resources).
CEventLogState* VeskEventLogState();

// A key or value name as the store keeps it: in upper case (names are compared without
// regard to case).
std::wstring VeskRegistryName(const std::wstring& str);
