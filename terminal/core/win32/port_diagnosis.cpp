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

PortFailure WhoHoldsTheLock(int comPort, bool en) {
  const std::string start = en ? "The port " + Com(comPort) + " is taken by another exchange: "
                               : "Порт " + Com(comPort) + " занят другим обменом: ";
  const std::string mutex = "OstrelCOM" + std::to_string(comPort);
  if (LockHeldNow(comPort)) {
    return {Kind::LockHeld, start + (en ? "another process holds the lock " + mutex + "."
                                        : "блокировку " + mutex + " держит другой процесс.")};
  }
  return {Kind::LockHeld,
          start + (en ? "the lock was held longer than the port's wait, and is free now."
                      : "блокировка была занята дольше времени ожидания порта, сейчас она "
                        "свободна.")};
}

PortFailure WhyNotOpened(int comPort, bool en) {
  char target[512];
  if (::QueryDosDeviceA(Com(comPort).c_str(), target, sizeof target) == 0) {
    return {Kind::NoDevice, en ? "There is no port " + Com(comPort) +
                                     ": the adapter is unplugged, or the port has another number."
                               : "Порта " + Com(comPort) +
                                     " нет в системе: адаптер отключён, или у порта другой номер."};
  }
  // Windows opens a port for one program at a time: a port that is there
  // but would not open is almost always another program's.
  return {Kind::HeldByProgram,
          en ? "The port " + Com(comPort) + " is there but did not open: another program holds it."
             : "Порт " + Com(comPort) + " есть, но не открылся: его держит другая программа."};
}

}  // namespace

PortFailure DiagnosePortFailure(int comPort, std::uint8_t code, TextLanguage language) {
  const bool en = language == TextLanguage::English;
  if (code == Z_ERR_PORT_BUSY) return WhoHoldsTheLock(comPort, en);
  if (code == Z_ERR_OPEN) return WhyNotOpened(comPort, en);
  return {};
}

// On Windows COM<n> is the device itself: there is no other name for it.
PortFailure DiagnoseDeviceFailure(const std::string&, int comPort, std::uint8_t code,
                                  TextLanguage language) {
  return DiagnosePortFailure(comPort, code, language);
}

}  // namespace zterm
