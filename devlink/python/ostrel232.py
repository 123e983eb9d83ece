"""Ostrel232, the device link library for Zorvan readers, from Python.

A thin layer over the library's 13 C functions (through ctypes): the four
records as classes, the constants and result codes as enums, one exchange
with io(), the frames the library saved, and the exchange log switch.

    import ostrel232

    port = ostrel232.get_port_params()
    port.ComPort, port.BaudRate = 1, 9600
    port.ReadTotalTimeout, port.ReadNextByteTimeout = 1500, 100
    ostrel232.set_port_params(port)
    answer = ostrel232.io(0x01, 0x10)
    print(answer.result.name, answer.data.hex(" "))

io() raises an ExchangeError subclass for the library's own failures
(240 and 247 to 255); data answers and the reader's status answers come back
as an Answer. The library is found through $OSTREL232_LIBRARY (a path to the
file), else where it was installed beside this module, else by the system's
loader (libOstrel232.so.1, or Ostrel232.dll on Windows).

The library keeps one set of settings per process and must be entered by one
thread at a time; this module serialises its calls with a lock, so threads
may share it, but they share the settings too.
"""

from __future__ import annotations

import ctypes
import enum
import os
import socket
import sys
import threading
from ctypes import POINTER, byref, c_char, c_int32, c_uint8, c_uint16, c_uint32
from dataclasses import dataclass

__all__ = [
    "Result", "CheckMode", "LogFlag", "IPProto", "MAX_ANSWER_DATA", "STATUS_MARK",
    "TPortParams", "TLogParams", "TProtocolParams", "TSockAddrIn", "Answer",
    "Error", "LibraryNotFoundError", "LogError", "ExchangeError", "PortLockError",
    "SequenceError", "ChecksumError", "FrameError", "NotSetError", "PortBusyError",
    "ReceiveError", "SendError", "OpenError", "AnswerTimeoutError",
    "get_port_params", "set_port_params", "get_ip_params", "set_ip_params",
    "get_log_params", "set_log_params", "get_protocol_params", "set_protocol_params",
    "io", "last_request", "last_answer", "enable_log", "disable_log", "library_path",
]

LIBRARY_VARIABLE = "OSTREL232_LIBRARY"
# The install writes the installed library's path here, so that an installed
# module finds its own library even in a prefix the loader does not search.
# Empty in the source tree.
_INSTALLED_LIBRARY = ""

MAX_ANSWER_DATA = 255
"""Z_IO writes at most this many answer data bytes; longer answers give ERR_FRAME."""
STATUS_MARK = 0x2A
"""The byte that stands in a status answer where a data answer echoes the command."""


class Result(enum.IntEnum):
    """Result codes of io(): 0, the reader's status bytes, the library's failures."""

    OK = 0x00
    NACK1 = 0x01
    NACK2 = 0x02
    NACK3 = 0x03
    NACK4 = 0x04
    NACK5 = 0x05
    ACK = 0x55
    ERR_PORT_LOCK = 0xF0
    ERR_SEQUENCE = 0xF7
    ERR_CHECKSUM = 0xF8
    ERR_FRAME = 0xF9
    ERR_NOT_SET = 0xFA
    ERR_PORT_BUSY = 0xFB
    ERR_RECEIVE = 0xFC
    ERR_SEND = 0xFD
    ERR_OPEN = 0xFE
    ERR_TIMEOUT = 0xFF

    @property
    def description(self) -> str:
        return _DESCRIPTIONS[self]

    @property
    def is_failure(self) -> bool:
        """True for the library's own failure codes, which io() raises."""
        return self in _ERRORS


_DESCRIPTIONS = {
    Result.OK: "success",
    Result.NACK1: "status NACK1",
    Result.NACK2: "status NACK2",
    Result.NACK3: "status NACK3",
    Result.NACK4: "status NACK4",
    Result.NACK5: "status NACK5",
    Result.ACK: "status ACK",
    Result.ERR_PORT_LOCK: "the serial port lock cannot be created or waited for",
    Result.ERR_SEQUENCE: "the answer's sequence byte differs from the request's",
    Result.ERR_CHECKSUM: "the answer's checksum is wrong",
    Result.ERR_FRAME: "the answer is malformed (too short, too long or a foreign command byte)",
    Result.ERR_NOT_SET: "no port number or IP address is set",
    Result.ERR_PORT_BUSY: "the serial port stayed locked or taken by another program",
    Result.ERR_RECEIVE: "receiving failed",
    Result.ERR_SEND: "sending failed",
    Result.ERR_OPEN: "the port cannot be opened or the connection cannot be made",
    Result.ERR_TIMEOUT: "no complete answer before the timeout",
}


class CheckMode(enum.IntEnum):
    """TProtocolParams.CheckMode: the frames' checksum."""

    NONE = 0
    SUM = 1
    CRC16 = 2
    FCS = 3


class LogFlag(enum.IntFlag):
    """TLogParams.Flags bits: what the exchange log writes and how."""

    REQUESTS = 0x01
    ANSWERS = 0x02
    STRIP_ECHO = 0x04
    DATE_TIME = 0x08
    MARKS = 0x10
    DEFAULT_DATE_FORMAT = 0x40
    DUMP = 0x80


class IPProto(enum.IntEnum):
    """Socket types of set_ip_params()."""

    TCP = 1
    UDP = 2


class _Record(ctypes.Structure):
    """A record with a leading Size field, which the constructor fills in.

    Text fields take str (encoded as file names are) as well as bytes."""

    def __init__(self, **fields):
        super().__init__()
        if any(name == "Size" for name, _ in self._fields_):
            self.Size = ctypes.sizeof(self)
        for name, value in fields.items():
            setattr(self, name, value)

    # Text fields the library hands on as zero-terminated strings, so that
    # the text must leave room for the terminator.
    _terminated = frozenset()

    def __setattr__(self, name, value):
        if name in self._text_fields():
            value = self._checked_text(name, value)
        if name not in self._field_names() and not name.startswith("_"):
            # A misspelt field would otherwise become a plain attribute the
            # library never sees.
            raise AttributeError(f"{type(self).__name__} has no field {name!r}")
        super().__setattr__(name, value)

    @classmethod
    def _checked_text(cls, name, value):
        if isinstance(value, str):
            value = os.fsencode(value)
        # ctypes would cut the text at a zero byte without a word: a file
        # name "a\0b" would open the file "a".
        if isinstance(value, (bytes, bytearray)) and 0 in value:
            raise ValueError(f"{name} cannot hold a zero byte: {value!r}")
        room = getattr(cls, name).size - (1 if name in cls._terminated else 0)
        if isinstance(value, (bytes, bytearray)) and len(value) > room:
            raise ValueError(f"{name} takes at most {room} bytes, not {len(value)}")
        return value

    @classmethod
    def _field_names(cls):
        return {name for name, _ in cls._fields_}

    @classmethod
    def _text_fields(cls):
        return {name for name, kind in cls._fields_ if getattr(kind, "_type_", None) is c_char}

    def __repr__(self):
        shown = ", ".join(f"{name}={getattr(self, name)!r}" for name, _ in self._fields_
                          if "Filler" not in name and name != "Zero")
        return f"{type(self).__name__}({shown})"


class TPortParams(_Record):
    """Serial port settings, 24 bytes."""

    _fields_ = [("Size", c_uint32), ("ComPort", c_uint8), ("Filler", c_uint8 * 3),
                ("BaudRate", c_uint32), ("WaitPortTimeout", c_uint32),
                ("ReadTotalTimeout", c_uint32), ("ReadNextByteTimeout", c_uint32)]


class TLogParams(_Record):
    """Exchange log settings, 376 bytes."""

    _fields_ = [("Size", c_uint32), ("FileName", c_char * 261), ("DateFormat", c_char * 65),
                ("ReqMark", c_char * 21), ("AnswMark", c_char * 21), ("Flags", c_uint16),
                ("WrapLimit", c_uint8), ("Filler", c_uint8)]
    _terminated = frozenset({"FileName"})


class TProtocolParams(_Record):
    """Protocol settings, 8 bytes: the address byte switch and the checksum."""

    _fields_ = [("DisableAddress", c_uint8), ("Filler", c_uint8 * 3), ("CheckMode", c_uint32)]


class TSockAddrIn(_Record):
    """An IPv4 socket address, 16 bytes; Port and Addr in network byte order."""

    _fields_ = [("Family", c_uint16), ("Port", c_uint16), ("Addr", c_uint32),
                ("Zero", c_uint8 * 8)]

    @classmethod
    def ipv4(cls, host: str, port: int) -> "TSockAddrIn":
        """The address of host (dotted IPv4) and port, as the library wants it."""
        packed = socket.inet_aton(host)
        return cls(Family=socket.AF_INET, Port=socket.htons(port),
                   Addr=int.from_bytes(packed, sys.byteorder))

    @property
    def host(self) -> str:
        return socket.inet_ntoa(self.Addr.to_bytes(4, sys.byteorder))

    @property
    def port(self) -> int:
        return socket.ntohs(self.Port)


for _record, _size in ((TPortParams, 24), (TLogParams, 376), (TProtocolParams, 8),
                       (TSockAddrIn, 16)):
    assert ctypes.sizeof(_record) == _size, (_record.__name__, ctypes.sizeof(_record))


@dataclass(frozen=True)
class Answer:
    """The outcome of one exchange that the reader answered.

    result is Result.OK for a data answer, or the reader's status byte (a
    Result member when it has a name, else a plain int). request is the frame
    as sent, received the raw bytes the library received."""

    result: int
    data: bytes
    request: bytes
    received: bytes

    @property
    def is_status(self) -> bool:
        return self.result != Result.OK


class Error(Exception):
    """Base of everything this module raises for the library."""


class LibraryNotFoundError(Error, OSError):
    """The library cannot be loaded."""


class LogError(Error, OSError):
    """The exchange log cannot be opened."""


class ExchangeError(Error):
    """io() ended with one of the library's own failure codes."""

    def __init__(self, result: Result, request: bytes, received: bytes):
        super().__init__(f"exchange failed: {int(result)} (0x{int(result):02X}), "
                         f"{result.description}")
        self.result = result
        self.request = request
        self.received = received


class PortLockError(ExchangeError):
    """240: the serial port lock cannot be created or waited for."""


class SequenceError(ExchangeError):
    """247: the answer's sequence byte differs from the request's."""


class ChecksumError(ExchangeError):
    """248: the answer's checksum is wrong."""


class FrameError(ExchangeError):
    """249: the answer is too short, too long, or carries a foreign command byte."""


class NotSetError(ExchangeError):
    """250: no port number (serial) or IP address (network) is set."""


class PortBusyError(ExchangeError):
    """251: the serial port stayed locked by another exchange, or taken by another
    program, for WaitPortTimeout."""


class ReceiveError(ExchangeError):
    """252: receiving failed (the line went away)."""


class SendError(ExchangeError):
    """253: sending failed or was short."""


class OpenError(ExchangeError):
    """254: the port cannot be opened, or the socket cannot be set up or connected."""


class AnswerTimeoutError(ExchangeError, TimeoutError):
    """255: no complete answer frame arrived before a timeout."""


_ERRORS = {
    Result.ERR_PORT_LOCK: PortLockError,
    Result.ERR_SEQUENCE: SequenceError,
    Result.ERR_CHECKSUM: ChecksumError,
    Result.ERR_FRAME: FrameError,
    Result.ERR_NOT_SET: NotSetError,
    Result.ERR_PORT_BUSY: PortBusyError,
    Result.ERR_RECEIVE: ReceiveError,
    Result.ERR_SEND: SendError,
    Result.ERR_OPEN: OpenError,
    Result.ERR_TIMEOUT: AnswerTimeoutError,
}

_lock = threading.RLock()
_library = None
_library_path = None


def _candidates():
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        # A library named on purpose is the only one tried: falling back to
        # another would hide that the named one is missing.
        return [named]
    system = "Ostrel232.dll" if sys.platform == "win32" else "libOstrel232.so.1"
    return [path for path in (_INSTALLED_LIBRARY, system) if path]


def _declare(lib):
    signatures = {
        "Z_GetPortParams": (None, [POINTER(TPortParams)]),
        "Z_SetPortParams": (None, [POINTER(TPortParams)]),
        "Z_GetIPParams": (None, [POINTER(c_int32), POINTER(TSockAddrIn)]),
        "Z_SetIPParams": (None, [c_int32, TSockAddrIn]),
        "Z_GetLogParams": (None, [POINTER(TLogParams)]),
        "Z_SetLogParams": (None, [POINTER(TLogParams)]),
        "Z_GetProtocolParams": (None, [POINTER(TProtocolParams)]),
        "Z_SetProtocolParams": (None, [POINTER(TProtocolParams)]),
        "Z_EnableLog": (c_uint8, []),
        "Z_DisableLog": (None, []),
        "Z_IO": (c_uint8, [c_uint8, c_uint8, c_int32, POINTER(c_uint8), POINTER(c_int32),
                           POINTER(c_uint8)]),
        "Z_LastRequest": (None, [POINTER(c_int32), POINTER(c_uint8)]),
        "Z_LastAnswer": (None, [POINTER(c_int32), POINTER(c_uint8)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


def _lib():
    global _library, _library_path
    if _library is None:
        # stdcall on 32-bit Windows; the same as cdecl everywhere else.
        loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
        failures = []
        for path in _candidates():
            try:
                lib = loader(path)
            except OSError as e:
                failures.append(f"{path}: {e}")
                continue
            _declare(lib)
            _library, _library_path = lib, path
            break
        else:
            raise LibraryNotFoundError(
                "cannot load the Ostrel232 library (" + "; ".join(failures) +
                f"); install it, or name the file in ${LIBRARY_VARIABLE}")
    return _library


def library_path() -> str:
    """The path or name the library was loaded from (loading it if needed)."""
    with _lock:
        _lib()
        return _library_path


def _get(name, record):
    value = record()
    with _lock:
        getattr(_lib(), name)(byref(value))
    return value


def get_port_params() -> TPortParams:
    """A copy of the library's port parameters."""
    return _get("Z_GetPortParams", TPortParams)


def get_log_params() -> TLogParams:
    """A copy of the library's log parameters."""
    return _get("Z_GetLogParams", TLogParams)


def get_protocol_params() -> TProtocolParams:
    """A copy of the library's protocol parameters."""
    return _get("Z_GetProtocolParams", TProtocolParams)


def set_port_params(params: TPortParams) -> None:
    """Takes the first params.Size bytes of params and selects the serial port."""
    with _lock:
        _lib().Z_SetPortParams(byref(params))


def set_log_params(params: TLogParams) -> None:
    """Takes the first params.Size bytes; an open log keeps its old file until enabled again."""
    with _lock:
        _lib().Z_SetLogParams(byref(params))


def set_protocol_params(params: TProtocolParams) -> None:
    """Takes DisableAddress always, CheckMode only when it is below 4."""
    with _lock:
        _lib().Z_SetProtocolParams(byref(params))


def get_ip_params() -> tuple[int, TSockAddrIn]:
    """The stored socket type and remote address."""
    proto, addr = c_int32(), TSockAddrIn()
    with _lock:
        _lib().Z_GetIPParams(byref(proto), byref(addr))
    try:
        return IPProto(proto.value), addr
    except ValueError:
        return proto.value, addr


def set_ip_params(proto: int, addr: TSockAddrIn) -> None:
    """Stores the socket type (IPProto) and address, and selects the network."""
    with _lock:
        _lib().Z_SetIPParams(int(proto), addr)


def _saved(function) -> bytes:
    size = 1024
    while True:
        buffer = (c_uint8 * size)()
        length = c_int32(size)
        function(byref(length), buffer)
        if length.value <= size:
            return bytes(buffer[:length.value])
        size = length.value  # too small: the library told us what it needs


def last_request() -> bytes:
    """The last request frame exactly as sent (delimiters and stuffing included)."""
    with _lock:
        return _saved(_lib().Z_LastRequest)


def last_answer() -> bytes:
    """The raw bytes the last exchange received."""
    with _lock:
        return _saved(_lib().Z_LastAnswer)


def _byte(name, value) -> int:
    if not isinstance(value, int) or not 0 <= value <= 0xFF:
        raise ValueError(f"{name} must be a byte (0..255), not {value!r}")
    return value


def _named(code: int) -> int:
    try:
        return Result(code)
    except ValueError:
        return code  # a status byte the reader sent without a name of its own


def io(address: int, command: int, data: bytes = b"") -> Answer:
    """One exchange with the reader: the request to address with command and data.

    Returns the Answer for a data answer (result OK) or a status answer (the
    reader's status byte); raises the ExchangeError subclass of the result for
    the library's own failures. Blocks until the exchange ends."""
    _byte("address", address)
    _byte("command", command)
    if isinstance(data, (int, str)):
        # bytes(2) is two zero bytes, not the byte 2: such data would reach
        # the reader as something else than was meant.
        raise TypeError(f"data must be bytes (such as bytes([2]) or b'\\x02'), not {data!r}")
    params = bytes(data)
    sent = (c_uint8 * len(params)).from_buffer_copy(params) if params else None
    answer = (c_uint8 * MAX_ANSWER_DATA)()
    length = c_int32()
    with _lock:
        lib = _lib()
        result = lib.Z_IO(address, command, len(params), sent, byref(length), answer)
        request, received = _saved(lib.Z_LastRequest), _saved(lib.Z_LastAnswer)
    result = _named(result)
    if result in _ERRORS:
        raise _ERRORS[result](result, request, received)
    return Answer(result, bytes(answer[:length.value]), request, received)


def enable_log(file_name: str | bytes | None = None) -> None:
    """Opens the exchange log (appending, never truncating); raises LogError.

    With file_name, the log parameters' FileName is set to it first."""
    with _lock:
        lib = _lib()
        if file_name is not None:
            params = TLogParams()
            lib.Z_GetLogParams(byref(params))
            params.FileName = file_name
            lib.Z_SetLogParams(byref(params))
        if not lib.Z_EnableLog():
            params = TLogParams()
            lib.Z_GetLogParams(byref(params))
            name = os.fsdecode(params.FileName)
            raise LogError(f"cannot open the exchange log {name!r}")


def disable_log() -> None:
    """Closes the exchange log; harmless when it is off."""
    with _lock:
        _lib().Z_DisableLog()
