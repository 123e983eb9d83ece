/*
 * Ostrel232: the device link library for Zorvan readers.
 *
 * The library owns the reader protocol (frames FD ... FE, byte stuffing,
 * sequence numbers, checksums), the transports (serial line, TCP, UDP) and
 * the exchange log. Its whole face is the 13 functions below.
 *
 * Records and buffers pass by address for the duration of one call; the
 * caller owns them and the library keeps copies only of its settings and of
 * the frames of the last exchange.
 *
 * Threading: all state (the settings, the frames of the last exchange) is
 * process-global. Calls from several threads take turns in the order they
 * came: one exchange at a time per process, whatever its port, and a setter
 * or getter waits for an exchange under way. Z_IO blocks its caller until
 * the exchange ends. Exchanges of several processes on one serial port take
 * turns through the system-wide per-port lock.
 *
 * Every multi-byte number in the records is little-endian, except the port
 * and address of TSockAddrIn, which are in network byte order.
 */
#ifndef OSTREL232_H
#define OSTREL232_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(OSTREL232_BUILD)
#define Z_EXPORT_DECL __declspec(dllexport)
#else
#define Z_EXPORT_DECL __declspec(dllimport)
#endif
#define Z_CALLCONV __stdcall
#elif defined(__GNUC__)
#define Z_EXPORT_DECL __attribute__((visibility("default")))
#define Z_CALLCONV
#else
#define Z_EXPORT_DECL
#define Z_CALLCONV
#endif

/* The one export macro: visibility (or dllexport) and, on 32-bit Windows,
 * the stdcall convention. Usage: Z_EXPORT(uint8_t) Z_IO(...); */
#define Z_EXPORT(result_type) Z_EXPORT_DECL result_type Z_CALLCONV

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of Z_IO. A status answer returns the reader's status byte
 * itself (Z_NACK1..Z_NACK5, Z_ACK, or any other byte the reader sends). */
enum {
  Z_OK = 0x00,    /* the answer echoed the command; data delivered */
  Z_NACK1 = 0x01, /* reader status answers */
  Z_NACK2 = 0x02,
  Z_NACK3 = 0x03,
  Z_NACK4 = 0x04,
  Z_NACK5 = 0x05,
  Z_ACK = 0x55,
  Z_ERR_PORT_LOCK = 0xF0, /* the serial port lock cannot be created or waited for */
  Z_ERR_SEQUENCE = 0xF7,  /* the answer's sequence byte differs from the request's */
  Z_ERR_CHECKSUM = 0xF8,  /* the answer's checksum is wrong */
  Z_ERR_FRAME = 0xF9,     /* answer too short, too long, or with a foreign command byte */
  Z_ERR_NOT_SET = 0xFA,   /* no port number (serial) or no IP address (network) set */
  Z_ERR_PORT_BUSY = 0xFB, /* port locked, or taken by another program, for WaitPortTimeout */
  Z_ERR_RECEIVE = 0xFC,   /* receiving failed */
  Z_ERR_SEND = 0xFD,      /* sending failed or was short */
  Z_ERR_OPEN = 0xFE,      /* port cannot be opened; socket cannot be created, bound or connected */
  Z_ERR_TIMEOUT = 0xFF    /* no complete answer frame before a timeout */
};

/* The status mark that opens a status answer in place of the command echo. */
#define Z_STATUS_MARK 0x2A

/* Z_IO never writes more answer data than this into the caller's buffer;
 * an answer carrying more data is refused with Z_ERR_FRAME and nothing is
 * written. Callers supply a buffer of at least this size. */
#define Z_MAX_ANSWER_DATA 255

/* CheckMode values of TProtocolParams. */
enum { cmNone = 0, cmSum = 1, cmCrc16 = 2, cmFcs = 3 };

/* Flags bits of TLogParams. */
enum {
  lfRequests = 0x01,          /* request entries are written */
  lfAnswers = 0x02,           /* answer entries are written */
  lfStripEcho = 0x04,         /* an answer starting with the request loses that copy */
  lfDateTime = 0x08,          /* each entry starts with the local date and time */
  lfMarks = 0x10,             /* ReqMark or AnswMark follows the date and time */
  lfDefaultDateFormat = 0x40, /* the locale's short date and long time, not DateFormat */
  lfDump = 0x80               /* rows of 15 bytes with an extra blank in the middle */
};

/* Port parameters, 24 bytes. */
typedef struct TPortParams {
  uint32_t Size;                /* bytes the caller supplies; the library's copy holds 24 */
  uint8_t ComPort;              /* serial port number 1..255; 0: none set */
  uint8_t Filler[3];            /* copied, never read */
  uint32_t BaudRate;            /* bits per second */
  uint32_t WaitPortTimeout;     /* ms to wait for the port lock */
  uint32_t ReadTotalTimeout;    /* ms for the whole answer, from the end of sending */
  uint32_t ReadNextByteTimeout; /* ms of silence tolerated once an answer has started */
} TPortParams;

/* Log parameters, 376 bytes. Texts are zero-terminated inside their fields;
 * DateFormat and the marks may fill their field without a terminator. */
typedef struct TLogParams {
  uint32_t Size;       /* bytes the caller supplies; the library's copy holds 376 */
  char FileName[261];  /* path of the log file, zero-terminated */
  char DateFormat[65]; /* date and time pattern of log lines */
  char ReqMark[21];    /* text before a request entry */
  char AnswMark[21];   /* text before an answer entry */
  uint16_t Flags;      /* lf* bits */
  uint8_t WrapLimit;   /* line width for wrapping hex lines; 0: no wrapping */
  uint8_t Filler;      /* copied, never read */
} TLogParams;

/* Protocol parameters, 8 bytes. */
typedef struct TProtocolParams {
  uint8_t DisableAddress; /* 0: frames carry the address byte; other: they do not */
  uint8_t Filler[3];      /* never read or written */
  uint32_t CheckMode;     /* cmNone, cmSum, cmCrc16, cmFcs */
} TProtocolParams;

/* IPv4 socket address in the sockets API layout, 16 bytes, passed by value
 * to Z_SetIPParams. An address of 0.0.0.0 means none is set. */
typedef struct TSockAddrIn {
  uint16_t Family; /* 2: IPv4 */
  uint16_t Port;   /* network byte order */
  uint32_t Addr;   /* network byte order */
  uint8_t Zero[8];
} TSockAddrIn;

/* Socket types of Z_SetIPParams. */
enum { Z_IP_TCP = 1, Z_IP_UDP = 2 };

/* The getters, setters, Z_LastRequest and Z_LastAnswer never fail and do not
 * validate pointers: pass buffers of the stated sizes. */

/* Copies the library's port parameters (Size 24). */
Z_EXPORT(void) Z_GetPortParams(TPortParams* Params);
/* Copies min(Params->Size, 24) bytes, forces Size to 24, selects the serial port. */
Z_EXPORT(void) Z_SetPortParams(const TPortParams* Params);
/* Copies out the socket type and the remote address. */
Z_EXPORT(void) Z_GetIPParams(int32_t* IPProto, TSockAddrIn* Addr);
/* Stores both unchanged and selects the network. */
Z_EXPORT(void) Z_SetIPParams(int32_t IPProto, TSockAddrIn Addr);
/* Copies the library's log parameters (Size 376). */
Z_EXPORT(void) Z_GetLogParams(TLogParams* Params);
/* Copies min(Params->Size, 376) bytes and forces Size to 376. An open log
 * stays open under its old name until the log is enabled again. */
Z_EXPORT(void) Z_SetLogParams(const TLogParams* Params);
/* Writes DisableAddress and CheckMode; leaves the filler bytes alone. */
Z_EXPORT(void) Z_GetProtocolParams(TProtocolParams* Params);
/* Takes DisableAddress always, CheckMode only when it is below 4. */
Z_EXPORT(void) Z_SetProtocolParams(const TProtocolParams* Params);

/* Opens (creating, never truncating) the log file named in the log
 * parameters, closing an open one first. 1 on success, 0 on failure. */
Z_EXPORT(uint8_t) Z_EnableLog(void);
/* Closes the log file if open; harmless when logging is off. */
Z_EXPORT(void) Z_DisableLog(void);

/* One request/answer exchange. Params is read only when ParamCount > 0.
 * *AnswerLen is 0 for every result but Z_OK; on Z_OK it is the number of
 * data bytes written to Answer, at most Z_MAX_ANSWER_DATA. */
Z_EXPORT(uint8_t)
Z_IO(uint8_t Address, uint8_t Command, int32_t ParamCount, const uint8_t* Params,
     int32_t* AnswerLen, uint8_t* Answer);

/* Copies of the last request frame as sent and of the raw bytes last
 * received. *Size holds the buffer's capacity on entry; the bytes are copied
 * only when they fit, and *Size always receives their real length. */
Z_EXPORT(void) Z_LastRequest(int32_t* Size, uint8_t* Buffer);
Z_EXPORT(void) Z_LastAnswer(int32_t* Size, uint8_t* Buffer);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define Z_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define Z_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef Z_LAYOUT_CHECK
Z_LAYOUT_CHECK(sizeof(TPortParams) == 24, "TPortParams is 24 bytes");
Z_LAYOUT_CHECK(offsetof(TPortParams, ComPort) == 4, "ComPort at 4");
Z_LAYOUT_CHECK(offsetof(TPortParams, BaudRate) == 8, "BaudRate at 8");
Z_LAYOUT_CHECK(offsetof(TPortParams, WaitPortTimeout) == 12, "WaitPortTimeout at 12");
Z_LAYOUT_CHECK(offsetof(TPortParams, ReadTotalTimeout) == 16, "ReadTotalTimeout at 16");
Z_LAYOUT_CHECK(offsetof(TPortParams, ReadNextByteTimeout) == 20, "ReadNextByteTimeout at 20");
Z_LAYOUT_CHECK(sizeof(TLogParams) == 376, "TLogParams is 376 bytes");
Z_LAYOUT_CHECK(offsetof(TLogParams, FileName) == 4, "FileName at 4");
Z_LAYOUT_CHECK(offsetof(TLogParams, DateFormat) == 265, "DateFormat at 265");
Z_LAYOUT_CHECK(offsetof(TLogParams, ReqMark) == 330, "ReqMark at 330");
Z_LAYOUT_CHECK(offsetof(TLogParams, AnswMark) == 351, "AnswMark at 351");
Z_LAYOUT_CHECK(offsetof(TLogParams, Flags) == 372, "Flags at 372");
Z_LAYOUT_CHECK(offsetof(TLogParams, WrapLimit) == 374, "WrapLimit at 374");
Z_LAYOUT_CHECK(sizeof(TProtocolParams) == 8, "TProtocolParams is 8 bytes");
Z_LAYOUT_CHECK(offsetof(TProtocolParams, CheckMode) == 4, "CheckMode at 4");
Z_LAYOUT_CHECK(sizeof(TSockAddrIn) == 16, "TSockAddrIn is 16 bytes");
Z_LAYOUT_CHECK(offsetof(TSockAddrIn, Port) == 2, "Port at 2");
Z_LAYOUT_CHECK(offsetof(TSockAddrIn, Addr) == 4, "Addr at 4");
#undef Z_LAYOUT_CHECK
#endif

#endif /* OSTREL232_H */
