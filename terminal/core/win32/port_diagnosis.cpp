// Why a serial exchange could not have its port, as Windows tells without
// opening the port: the named mutex of the port lock, and whether the
// system has a device of that name.
#include "port_diagnosis.h"

#include <windows.h>

#include "ostrel232.h"

namespace zterm {
namespace {

using Kind = PortFailure::Kind;

std::string Com(int comPort) { return "COM" + std::to_string(comPort); }

// Whether another holds the named mutex now, asked without waiting.
bool LockHeldNow(int comPort) {
  const std::string name = "OstrelCOM" + std::to_string(comPort);
  const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return false;  // nobody has it open: free
  const DWORD wait = ::WaitForSingleObject(mutex, 0);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  return wait == WAIT_TIMEOUT;
}

PortFailure WhoHoldsTheLock(int comPort) {
  const std::string start = "Порт " + Com(comPort) + " занят другим обменом: ";
  if (LockHeldNow(comPort)) {
    return {Kind::LockHeld,
            start + "блокировку OstrelCOM" + std::to_string(comPort) + " держит другой процесс."};
  }
  return {Kind::LockHeld, start +
                              "блокировка была занята дольше времени ожидания порта, сейчас "
                              "она свободна."};
}

PortFailure WhyNotOpened(int comPort) {
  char target[512];
  if (::QueryDosDeviceA(Com(comPort).c_str(), target, sizeof target) == 0) {
    return {Kind::NoDevice, "Порта " + Com(comPort) +
                                " нет в системе: адаптер отключён, или у порта другой номер."};
  }
  // Windows opens a port for one program at a time: a port that is there
  // but would not open is almost always another program's.
  return {Kind::HeldByProgram,
          "Порт " + Com(comPort) + " есть, но не открылся: его держит другая программа."};
}

}  // namespace

PortFailure DiagnosePortFailure(int comPort, std::uint8_t code) {
  if (code == Z_ERR_PORT_BUSY) return WhoHoldsTheLock(comPort);
  if (code == Z_ERR_OPEN) return WhyNotOpened(comPort);
  return {};
}

// On Windows COM<n> is the device itself: there is no other name for it.
PortFailure DiagnoseDeviceFailure(const std::string&, int comPort, std::uint8_t code) {
  return DiagnosePortFailure(comPort, code);
}

}  // namespace zterm
