// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Win32 calls behind the Windows HID layer, reached through one table so
// that tests can stand in for a failing platform. The program only ever uses
// the real functions.
#pragma once

#include <windows.h>
#include <setupapi.h>

// The HID client headers declare their functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

struct WindowsHidApi {
  decltype(&::HidD_GetHidGuid) HidD_GetHidGuid;
  decltype(&::SetupDiGetClassDevsA) SetupDiGetClassDevsA;
  decltype(&::SetupDiEnumDeviceInterfaces) SetupDiEnumDeviceInterfaces;
  decltype(&::SetupDiGetDeviceInterfaceDetailA) SetupDiGetDeviceInterfaceDetailA;
  decltype(&::SetupDiDestroyDeviceInfoList) SetupDiDestroyDeviceInfoList;
  decltype(&::CreateFileA) CreateFileA;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::HidD_GetAttributes) HidD_GetAttributes;
  decltype(&::HidD_GetPreparsedData) HidD_GetPreparsedData;
  decltype(&::HidP_GetCaps) HidP_GetCaps;
  decltype(&::HidD_FreePreparsedData) HidD_FreePreparsedData;
  decltype(&::HidD_SetNumInputBuffers) HidD_SetNumInputBuffers;
  decltype(&::WriteFile) WriteFile;
  decltype(&::ReadFile) ReadFile;
  // Only with options: describing without opening for reading and writing,
  // and reads with a time limit (overlapped I/O).
  decltype(&::HidD_GetSerialNumberString) HidD_GetSerialNumberString;
  decltype(&::HidD_GetProductString) HidD_GetProductString;
  decltype(&::CreateEventA) CreateEventA;
  decltype(&::WaitForSingleObject) WaitForSingleObject;
  decltype(&::GetOverlappedResult) GetOverlappedResult;
  decltype(&::CancelIo) CancelIo;
  // The hold of one exchange among the programs on one adapter, and the
  // drop of what its handle had queued before a command.
  decltype(&::CreateMutexA) CreateMutexA;
  decltype(&::ReleaseMutex) ReleaseMutex;
  decltype(&::HidD_FlushQueue) HidD_FlushQueue;
};

// The real platform functions.
WindowsHidApi RealWindowsHidApi();

extern WindowsHidApi g_windows_hid_api;

// Whether devices are opened for overlapped I/O (HidEnableTimedReads sets
// it); tests set it back.
extern bool g_windows_timed_reads;
