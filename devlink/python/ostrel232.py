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
thread at a time; this module serialises its calls with a lock. The settings
given with set_port_params() and the other setters are shared by every
thread; a SerialPort or NetworkLink holds settings of its own and hands them
to the library together with its exchange, as one step under that lock, so
that threads each with a port of their own never cross their exchanges:

    port = ostrel232.SerialPort(7, baud_rate=115200, read_total_timeout=400)
    answer = port.io(0x01, 0x10)
"""

from __future__ import annotations

import ctypes
import enum
import os
import socket
import sys
import threading
from ctypes import POINTER, byref, c_char, c_int32, c_uint8, c_uint16, c_uint32

__version__ = "0.1.0"

__all__ = [
    "__version__", "SerialPort", "NetworkLink", "exchange_log",
    "Result", "CheckMode", "LogFlag", "IPProto", "MAX_ANSWER_DATA", "STATUS_MARK",
    "TPortParams", "TLogParams", "TProtocolParams", "TSockAddrIn", "Answer",
    "Error", "LibraryNotFoundError", "LogError", "ExchangeError", "PortLockError",
    "SequenceError", "ChecksumError", "FrameError", "NotSetError", "PortBusyError",
    "ReceiveError", "SendError", "OpenError", "AnswerTimeoutError",
    "get_port_params", "set_port_params", "get_ip_params", "set_ip_params",
    "get_log_params", "set_log_params", "get_protocol_params", "set_protocol_params",
    "io", "last_request", "last_answer", "enable_log", "disable_log", "library_path",
    "Fields", "FieldsError", "decode_fields", "tool_path",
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

    @classmethod
    def _missing_(cls, value):
        # A status byte the reader sent without a name of its own still is a
        # Result, named by its code, so that every result has a name.
        if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 0xFF:
            return None
        member = int.__new__(cls, value)
        member._name_ = f"STATUS_{value:02X}"
        member._value_ = value
        return cls._value2member_map_.setdefault(value, member)

    @property
    def description(self) -> str:
        return _DESCRIPTIONS.get(self, f"status 0x{int(self):02X}")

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
        elif name in self._number_fields():
            value = self._checked_number(name, value)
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
    def _checked_number(cls, name, value):
        # ctypes would keep the low bits without a word: ComPort 300 would
        # become 44, BaudRate -1 would become 4294967295.
        kind = cls._number_fields()[name]
        if not isinstance(value, int):
            raise TypeError(f"{name} takes an int, not {value!r}")
        bits = ctypes.sizeof(kind) * 8
        signed = kind(-1).value == -1
        low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
        if not low <= value <= high:
            raise ValueError(f"{name} takes {low}..{high}, not {value}")
        return value

    @classmethod
    def _number_fields(cls):
        return {name: kind for name, kind in cls._fields_
                if isinstance(kind, type) and issubclass(kind, ctypes._SimpleCData)
                and kind is not c_char}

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


class Answer:
    """The outcome of one exchange that the reader answered.

    result is Result.OK for a data answer, or the reader's status byte as a
    Result (one without a name of its own is named STATUS_ and its hex code).
    request is the frame as sent, received the raw bytes the library
    received. Immutable; equal to another Answer with the same four fields.

    The two frames are asked of the library only when they are needed: when
    first read, or else just before the next exchange replaces the library's
    copies, and then only while this Answer is still referenced. A loop that
    reads just result and data so makes one call into the library per
    exchange instead of three."""

    __slots__ = ("_result", "_data", "_request", "_received")

    def __init__(self, result: Result, data: bytes, request: bytes, received: bytes):
        self._result, self._data = result, bytes(data)
        self._request, self._received = bytes(request), bytes(received)

    @property
    def result(self) -> Result:
        return self._result

    @property
    def data(self) -> bytes:
        """The answer's data bytes."""
        return self._data

    @property
    def request(self) -> bytes:
        """The request frame exactly as sent (delimiters and stuffing included)."""
        if self._request is None:
            _settle(self)
        return self._request

    @property
    def received(self) -> bytes:
        """The raw bytes the exchange received."""
        if self._received is None:
            _settle(self)
        return self._received

    @property
    def is_status(self) -> bool:
        return self._result != Result.OK

    def _fields(self) -> tuple:
        return self._result, self._data, self.request, self.received

    def __eq__(self, other):
        if other.__class__ is not Answer:
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self):
        return hash(self._fields())

    def __reduce__(self):
        # A copy or a pickle carries the frames themselves: one made while
        # they were still only in the library would otherwise ask for them
        # later, when the library has another exchange's.
        return Answer, self._fields()

    def __repr__(self):
        return (f"Answer(result={self._result!r}, data={self._data!r}, "
                f"request={self.request!r}, received={self.received!r})")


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
        # The parameters go as c_char_p, so that a bytes object is passed
        # as it is: the library only reads them, as many as the count says.
        "Z_IO": (c_uint8, [c_uint8, c_uint8, c_int32, ctypes.c_char_p, POINTER(c_int32),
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


class _Buffers:
    """What one exchange needs, made once: the library is entered by one
    thread at a time (under _lock), so one set serves every exchange, and an
    exchange allocates nothing it gives back. Found by profiling io(): making
    the buffers and their types afresh and slicing them into lists of ints,
    the argument conversions of the declared functions and the enum call cost
    more than the rest of the module's work together. So the exchange calls
    the library through function pointers without declared arguments (it
    passes only ctypes objects, a bytes object and ints, which need none),
    and reads c_char buffers, whose slices are bytes at once."""

    def __init__(self, lib):
        self.z_io = lib["Z_IO"]
        self.z_io.restype = c_uint8
        self.last_request = lib["Z_LastRequest"]
        self.last_answer = lib["Z_LastAnswer"]
        for function in (self.last_request, self.last_answer):
            function.restype = None
        self.answer = (c_char * MAX_ANSWER_DATA)()
        # Passed by a reference made once: ctypes takes it as it is, where
        # the array itself is converted again on every call.
        self.answer_ref = byref(self.answer)
        self.length = c_int32()
        self.length_ref = byref(self.length)
        # The length seen as an array of one int, read by index: a fraction
        # of what reading a ctypes object's value costs.
        self.length_view = memoryview(self.length).cast("B").cast("i")
        self.saved_size = 1024
        self.saved = (c_char * self.saved_size)()
        self.saved_length = c_int32()
        self.saved_length_ref = byref(self.saved_length)
        # The Answer of the latest exchange, whose frames may still be only
        # in the library.
        self.unsettled = None

    def saved_copy(self, function) -> bytes:
        """The library's saved frame (Z_LastRequest or Z_LastAnswer)."""
        while True:
            self.saved_length.value = self.saved_size
            function(self.saved_length_ref, self.saved)
            length = self.saved_length.value
            if length <= self.saved_size:
                return self.saved[:length]
            # Too small: the library told what it needs.
            self.saved_size = length
            self.saved = (c_char * length)()


_buffers = None


def _exchange_buffers() -> _Buffers:
    """The buffers and functions of an exchange; _lock is held."""
    global _buffers
    if _buffers is None:
        _buffers = _Buffers(_lib())
    return _buffers


def last_request() -> bytes:
    """The last request frame exactly as sent (delimiters and stuffing included)."""
    with _lock:
        buffers = _exchange_buffers()
        return buffers.saved_copy(buffers.last_request)


def last_answer() -> bytes:
    """The raw bytes the last exchange received."""
    with _lock:
        buffers = _exchange_buffers()
        return buffers.saved_copy(buffers.last_answer)


def _byte(name, value) -> int:
    if not isinstance(value, int) or not 0 <= value <= 0xFF:
        raise ValueError(f"{name} must be a byte (0..255), not {value!r}")
    return value


# Every code's Result, looked up by index rather than through the enum's
# call on each exchange.
_RESULTS = tuple(Result(code) for code in range(256))


def _parameters(data) -> bytes:
    if isinstance(data, bytes):
        return data
    if isinstance(data, (int, str)):
        # bytes(2) is two zero bytes, not the byte 2: such data would reach
        # the reader as something else than was meant.
        raise TypeError(f"data must be bytes (such as bytes([2]) or b'\\x02'), not {data!r}")
    return bytes(data)


def _fill_frames(answer: Answer, buffers: _Buffers) -> None:
    """Copies the library's saved frames into answer; _lock is held."""
    answer._request = buffers.saved_copy(buffers.last_request)
    answer._received = buffers.saved_copy(buffers.last_answer)


def _settle(answer: Answer) -> None:
    """Gives answer its frames. While an Answer has none it is the latest
    exchange's: every exchange settles the one before first."""
    with _lock:
        if answer._request is None:
            _fill_frames(answer, _buffers)


# Every code's exception class, None for the codes that are answers: looked
# up by index, as the enum's members hash through Python code.
_ERROR_OF_CODE = tuple(_ERRORS.get(result) for result in _RESULTS)
_new_answer = object.__new__
_reference_count = getattr(sys, "getrefcount", lambda _: 0)


def _references(holder) -> int:
    """The count of references to holder.unsettled (CPython's; 0 elsewhere)."""
    return _reference_count(holder.unsettled)


class _Holder:
    __slots__ = ("unsettled",)


def _own_references() -> int:
    """What _references() counts for an object that only its holder refers
    to. Taken from the interpreter at hand: which references it counts
    differs between versions. Where it has no such count, -1: every Answer
    then counts as held."""
    if not hasattr(sys, "getrefcount"):
        return -1
    holder = _Holder()
    holder.unsettled = object()
    return _references(holder)


# The Answer before, when only the module refers to it, can be read by no
# one: its frames are not fetched, and the object serves again.
_OWN_REFERENCES = _own_references()
# Bound once and called: a with statement's lookups of __enter__ and __exit__
# cost an exchange more than the lock itself.
_acquire, _release = _lock.acquire, _lock.release


def _checked_request(address, command):
    _byte("address", address)
    _byte("command", command)


def io(address: int, command: int, data: bytes = b"") -> Answer:
    """One exchange with the reader: the request to address with command and data.

    Returns the Answer for a data answer (result OK) or a status answer (the
    reader's status byte); raises the ExchangeError subclass of the result for
    the library's own failures. Blocks until the exchange ends. Uses the
    settings the setters gave the library, which every thread shares; a
    SerialPort or NetworkLink brings its own."""
    # Each step here is paid on every exchange, so it is written for the
    # interpreter: locals and module globals, one call into the library, no
    # enum or dict on the way of an answer. A byte of 0..255 has no bit above
    # the eighth, and a negative number has them all; what is no number at
    # all is told by _checked_request, as is a number ctypes cannot pass.
    try:
        outside = (address | command) >> 8
    except TypeError:
        outside = True
    if outside:
        _checked_request(address, command)
    _acquire()
    try:
        buffers = _buffers or _exchange_buffers()
        # The Answer before, when someone holds it, gets its frames now and
        # is left as it is; else no one can see it any more, and it becomes
        # this exchange's.
        if buffers.unsettled is None or _references(buffers) > _OWN_REFERENCES:
            if buffers.unsettled is not None and buffers.unsettled._request is None:
                _fill_frames(buffers.unsettled, buffers)
            answer = None
        else:
            answer = buffers.unsettled
        if type(data) is not bytes:
            data = _parameters(data)
        try:
            code = buffers.z_io(address, command, len(data), data, buffers.length_ref,
                                buffers.answer_ref)
        except ctypes.ArgumentError:
            _checked_request(address, command)
            raise
        error = _ERROR_OF_CODE[code]
        if error is not None:
            raise error(_RESULTS[code], buffers.saved_copy(buffers.last_request),
                        buffers.saved_copy(buffers.last_answer))
        if answer is None:
            answer = buffers.unsettled = _new_answer(Answer)
        answer._result = _RESULTS[code]
        answer._data = buffers.answer[:buffers.length_view[0]]
        answer._request = answer._received = None
        return answer
    finally:
        _release()


class _Link:
    """Settings of one's own, handed to the library with each exchange."""

    def __init__(self, read_total_timeout: int, read_next_byte_timeout: int,
                 check_mode: int, disable_address: bool):
        self.protocol = TProtocolParams(DisableAddress=int(bool(disable_address)),
                                        CheckMode=check_mode)
        if not 0 <= int(check_mode) <= 3:
            raise ValueError(f"check_mode takes 0..3 (CheckMode), not {check_mode!r}")
        self.port = TPortParams(ReadTotalTimeout=read_total_timeout,
                                ReadNextByteTimeout=read_next_byte_timeout)

    def _apply(self, lib) -> None:
        raise NotImplementedError

    def io(self, address: int, command: int, data: bytes = b"") -> Answer:
        """One exchange as the module's io() makes it, with this object's settings:
        they are handed to the library and the exchange made as one step, which
        no other thread's exchange or setter can come between."""
        _checked_request(address, command)
        with _lock:
            self._apply(_library or _lib())
            # io() takes the lock again, as a reentrant lock lets it.
            return io(address, command, data)


class SerialPort(_Link):
    """A serial port, COM<com_port>, with settings of its own.

    port and protocol are its TPortParams and TProtocolParams, which may be
    changed between exchanges; io() hands them to the library with each
    exchange."""

    def __init__(self, com_port: int, baud_rate: int = 9600, *, wait_port_timeout: int = 100,
                 read_total_timeout: int = 1500, read_next_byte_timeout: int = 100,
                 check_mode: int = CheckMode.SUM, disable_address: bool = False):
        super().__init__(read_total_timeout, read_next_byte_timeout, check_mode,
                         disable_address)
        if not 1 <= com_port <= 255:
            raise ValueError(f"com_port takes 1..255, not {com_port!r}")
        self.port.ComPort = com_port
        self.port.BaudRate = baud_rate
        self.port.WaitPortTimeout = wait_port_timeout

    def _apply(self, lib) -> None:
        lib.Z_SetPortParams(byref(self.port))
        lib.Z_SetProtocolParams(byref(self.protocol))

    def __repr__(self):
        return f"SerialPort(COM{self.port.ComPort}, {self.port.BaudRate} baud)"


class NetworkLink(_Link):
    """A reader at host:port over TCP or UDP, with settings of its own.

    address is its TSockAddrIn, proto its IPProto; port holds the timeouts
    (ReadTotalTimeout, ReadNextByteTimeout) and protocol the frame settings."""

    def __init__(self, host: str, port: int, proto: int = IPProto.TCP, *,
                 read_total_timeout: int = 1500, read_next_byte_timeout: int = 100,
                 check_mode: int = CheckMode.SUM, disable_address: bool = False):
        super().__init__(read_total_timeout, read_next_byte_timeout, check_mode,
                         disable_address)
        if not 1 <= port <= 65535:
            raise ValueError(f"port takes 1..65535, not {port!r}")
        self.proto = IPProto(proto)
        self.address = TSockAddrIn.ipv4(host, port)

    def _apply(self, lib) -> None:
        # The port parameters first: Z_SetPortParams selects the serial port,
        # Z_SetIPParams after it the network.
        lib.Z_SetPortParams(byref(self.port))
        lib.Z_SetIPParams(int(self.proto), self.address)
        lib.Z_SetProtocolParams(byref(self.protocol))

    def __repr__(self):
        return f"NetworkLink({self.proto.name} {self.address.host}:{self.address.port})"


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


class exchange_log:  # noqa: N801 - used as a function in a with statement
    """The exchange log on for the with block, off again after it:

        with ostrel232.exchange_log("night.log"):
            ostrel232.io(0x01, 0x10)

    Opening it raises LogError as enable_log() does."""

    def __init__(self, file_name: str | bytes | None = None):
        self.file_name = file_name

    def __enter__(self) -> "exchange_log":
        enable_log(self.file_name)
        return self

    def __exit__(self, *exc_info) -> None:
        disable_log()


# The fields of an answer, read by the layouts of the terminal's catalogue.
# The reading is the command-line tool's (zorvan decode), so that the
# terminal, the tool and this module read the same bytes the same way.

TOOL_VARIABLE = "ZORVAN_TOOL"


class FieldsError(Error):
    """The data could not be read by a layout: no such catalogue entry, no
    layout, a layout that is wrong, or no zorvan tool to read it."""


class Fields(dict):
    """The fields by name: numbers as int, an enum as {"value", "name"}, bits
    as {"value", "set"}, text, dates and bytes as str, a repeat as a list of
    dicts; None for bytes that are no value of their type.

    error says why the reading stopped before the layout's end (the data
    was shorter), else None; rest holds the bytes after the layout;
    problems maps a field's path to what is wrong with its bytes."""

    def __init__(self, fields, error=None, rest=b"", problems=None):
        super().__init__(fields)
        self.error = error
        self.rest = rest
        self.problems = problems or {}


def _tool_candidates():
    named = os.environ.get(TOOL_VARIABLE)
    if named:
        return [named]
    exe = "zorvan.exe" if sys.platform == "win32" else "zorvan"
    found = []
    try:
        folder = os.path.dirname(os.path.abspath(library_path()))
        # Beside the library (Windows), or in the bin/ above its lib/ (a
        # build, a prefix, a multiarch folder).
        found += [os.path.join(folder, exe), os.path.join(folder, "..", "bin", exe),
                  os.path.join(folder, "..", "..", "bin", exe)]
    except Error:
        pass
    import shutil
    on_path = shutil.which(exe)
    return found + ([on_path] if on_path else [])


def tool_path() -> str:
    """The zorvan tool decode_fields() runs: $ZORVAN_TOOL, else the one
    installed beside the library, else the one on PATH."""
    for path in _tool_candidates():
        if os.path.isfile(path):
            return os.path.normpath(path)
    raise FieldsError(f"no zorvan tool to read the fields with; install it, or name it in "
                      f"${TOOL_VARIABLE}")


def _code_word(name, value):
    if isinstance(value, int) and not isinstance(value, bool):
        return "%02X" % _byte(name, value)
    if isinstance(value, str) and value:
        return value
    raise TypeError(f"{name} must be a code 0..255 or a catalogue name, not {value!r}")


def decode_fields(data: bytes, command: int | str | None = None,
                  function: int | str | None = None, *, layout: str | None = None,
                  params: bool = False) -> Fields:
    """The fields of data (an answer's, or with params=True a request's
    parameters) by the layout of the catalogue entry command [function]
    (codes or names), or by the layout text given as layout.

        answer = ostrel232.io(0x01, 0x20, b"\\x01")
        fields = ostrel232.decode_fields(answer.data, 0x20, 0x01)
        fields["mode"]["name"], fields["limit"]
    """
    import json
    import subprocess
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError(f"data must be bytes, not {type(data).__name__}")
    args = [tool_path(), "--json", "decode"]
    if layout is not None:
        args += ["--layout", layout]
    else:
        if command is None:
            raise TypeError("give command (and function), or layout")
        args.append(_code_word("command", command))
        if function is not None:
            args.append(_code_word("function", function))
        if params:
            args.append("--params")
    args.append(bytes(data).hex(" ") or "")
    run = subprocess.run(args, capture_output=True, encoding="utf-8", errors="replace")
    try:
        out = json.loads(run.stdout) if run.stdout.strip() else None
    except ValueError:
        out = None
    if out is None or "fields" not in out:
        message = run.stderr.strip().removeprefix("zorvan: ")
        raise FieldsError(message or f"zorvan decode ended with status {run.returncode}")
    return Fields(out["fields"], out.get("fields_error"),
                  bytes.fromhex(out.get("fields_rest", "")), out.get("fields_problems"))
