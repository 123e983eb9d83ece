#include "library.h"
#include "ostrel232.h"
#include "shipped_transports.h"

namespace {

// Constructed when the library is loaded and destroyed when it is unloaded.
ostrel::Library theLibrary(ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(),
                           ostrel::DrawInitialSequenceFromClock());

}  // namespace

extern "C" {

Z_EXPORT(void) Z_GetPortParams(TPortParams* Params) { theLibrary.GetPortParams(Params); }

Z_EXPORT(void) Z_SetPortParams(const TPortParams* Params) { theLibrary.SetPortParams(Params); }

Z_EXPORT(void) Z_GetIPParams(int32_t* IPProto, TSockAddrIn* Addr) {
  theLibrary.GetIPParams(IPProto, Addr);
}

Z_EXPORT(void) Z_SetIPParams(int32_t IPProto, TSockAddrIn Addr) {
  theLibrary.SetIPParams(IPProto, Addr);
}

Z_EXPORT(void) Z_GetLogParams(TLogParams* Params) { theLibrary.GetLogParams(Params); }

Z_EXPORT(void) Z_SetLogParams(const TLogParams* Params) { theLibrary.SetLogParams(Params); }

Z_EXPORT(void) Z_GetProtocolParams(TProtocolParams* Params) {
  theLibrary.GetProtocolParams(Params);
}

Z_EXPORT(void) Z_SetProtocolParams(const TProtocolParams* Params) {
  theLibrary.SetProtocolParams(Params);
}

Z_EXPORT(uint8_t) Z_EnableLog(void) { return theLibrary.EnableLog() ? 1 : 0; }

Z_EXPORT(void) Z_DisableLog(void) { theLibrary.DisableLog(); }

Z_EXPORT(uint8_t)
Z_IO(uint8_t Address, uint8_t Command, int32_t ParamCount, const uint8_t* Params,
     int32_t* AnswerLen, uint8_t* Answer) {
  return theLibrary.IO(Address, Command, ParamCount, Params, AnswerLen, Answer);
}

Z_EXPORT(void) Z_LastRequest(int32_t* Size, uint8_t* Buffer) {
  theLibrary.LastRequest(Size, Buffer);
}

Z_EXPORT(void) Z_LastAnswer(int32_t* Size, uint8_t* Buffer) { theLibrary.LastAnswer(Size, Buffer); }

}  // extern "C"
