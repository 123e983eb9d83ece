#!/usr/bin/env python3
"""The Python module ostrel232 against the real library and the simulated
reader on a pseudo-terminal.

Environment: OSTREL232_LIBRARY names the library under test, ZORVAN_SIM the
simulator, and PYTHONPATH holds the module.
"""
import copy
import ctypes
import importlib.util
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import typing
import unittest

import ostrel232
from ostrel232 import Result

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from simulator_process import SimulatorProcess  # noqa: E402

SCENARIO = """\
10 data 12 34
20 01 data 00 11 22 33
20 status NACK2
50 status ACK
60 status 10
40 status ACK silence
70 data 01 badsum
71 data 01 badseq
72 data FE FD FF
"""
COM = 7
DANGLING_COM = 8


def module_copy_without_reference_count():
    """A second copy of the module, loaded as on an interpreter without
    sys.getrefcount (PyPy's way); it shares the library with the first."""
    count = sys.getrefcount
    del sys.getrefcount
    try:
        spec = importlib.util.spec_from_file_location("ostrel232_without_count",
                                                      ostrel232.__file__)
        module = importlib.util.module_from_spec(spec)
        sys.modules[spec.name] = module  # so that its Answers can be pickled
        spec.loader.exec_module(module)
    finally:
        sys.getrefcount = count
    return module


def simulated_reader(folder: pathlib.Path, com: int = COM,
                     scenario_text: str = SCENARIO) -> SimulatorProcess:
    """zorvan-sim on a pseudo-terminal linked as com<com> in folder."""
    scenario = folder / f"scenario{com}"
    scenario.write_text(scenario_text)
    return SimulatorProcess([os.environ["ZORVAN_SIM"], "--com", str(com), "--link-dir",
                             str(folder), "--scenario", str(scenario), "--quiet"])


class WithSimulatedReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="ostrel232-py-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        # The library looks both up at every exchange.
        os.environ["ZORVAN_PORTS_DIR"] = str(cls.folder)
        os.environ["ZORVAN_LOCK_DIR"] = str(cls.folder)
        (cls.folder / f"com{DANGLING_COM}").symlink_to(cls.folder / "no-such-device")
        cls.simulator = simulated_reader(cls.folder)
        cls.addClassCleanup(cls.simulator.stop)

    @classmethod
    def tearDownClass(cls):
        ostrel232.disable_log()

    def setUp(self):
        self.use_port(COM)
        ostrel232.set_protocol_params(ostrel232.TProtocolParams(CheckMode=ostrel232.CheckMode.SUM))

    def use_port(self, com: int) -> None:
        ostrel232.set_port_params(ostrel232.TPortParams(
            ComPort=com, BaudRate=115200, WaitPortTimeout=1000, ReadTotalTimeout=400,
            ReadNextByteTimeout=100))


class ExchangeTest(WithSimulatedReader):
    def test_data_answers_carry_their_data_and_both_frames(self):
        cases = [
            (0x10, b"", b"\x12\x34"),
            (0x20, b"\x01", b"\x00\x11\x22\x33"),
            (0x72, b"", b"\xfe\xfd\xff"),  # stuffed on the wire, plain here
        ]
        for command, params, data in cases:
            with self.subTest(command=hex(command)):
                answer = ostrel232.io(0x01, command, params)
                self.assertIs(answer.result, Result.OK)
                self.assertFalse(answer.is_status)
                self.assertEqual(answer.data, data)
                self.assertEqual(answer.request[:2], b"\xfd\x01")
                self.assertEqual(answer.request[3], command)
                self.assertEqual(answer.request[-1], 0xFE)
                self.assertEqual(answer.received[:2], b"\xfd\x00")
                self.assertEqual(answer.received[2], answer.request[2])  # the sequence byte
                self.assertEqual(answer.request, ostrel232.last_request())
                self.assertEqual(answer.received, ostrel232.last_answer())

    def test_answers_kept_keep_their_own_frames_after_later_exchanges(self):
        # An Answer gets its frames from the library when they are first read
        # or before the next exchange replaces them, and one that nobody holds
        # serves again; exchanges that succeed, fail and are let go come
        # between here. The same without the interpreter's count of
        # references, which the module then does without.
        without_count = module_copy_without_reference_count()
        for module in (ostrel232, without_count):
            with self.subTest(reference_count=module is ostrel232):
                kept, copies, frames = [], [], []
                for command, params in [(0x10, b""), (0x20, b"\x01"), (0x72, b""),
                                        (0x50, b""), (0x10, b"")]:
                    kept.append(module.io(0x01, command, params))
                    copies += [copy.copy(kept[-1]), pickle.loads(pickle.dumps(kept[-1]))]
                    frames.append((module.last_request(), module.last_answer()))
                    with self.assertRaises(module.ChecksumError):
                        module.io(0x01, 0x70)
                    module.io(0x01, 0x10)  # one nobody keeps
                self.assertEqual([(a.request, a.received) for a in kept], frames)
                self.assertEqual(copies, [a for a in kept for _ in range(2)])
                self.assertEqual([a.data for a in kept],
                                 [b"\x12\x34", b"\x00\x11\x22\x33", b"\xfe\xfd\xff", b"",
                                  b"\x12\x34"])
                self.assertEqual(kept[0], kept[0])
                self.assertNotEqual(kept[0], kept[4])  # another sequence byte
                with self.assertRaises(AttributeError):
                    kept[0].data = b""

    def test_status_answers_are_answers_not_exceptions(self):
        # A status byte without a name of its own is named by its code.
        cases = [(0x20, Result.NACK2, "NACK2"), (0x50, Result.ACK, "ACK"),
                 (0x60, 0x10, "STATUS_10")]
        for command, status, name in cases:
            with self.subTest(command=hex(command)):
                answer = ostrel232.io(0x01, command)
                self.assertEqual(answer.result, status)
                self.assertIsInstance(answer.result, Result)
                self.assertEqual(answer.result.name, name)
                self.assertIs(answer.result, Result(status))
                self.assertFalse(answer.result.is_failure)
                self.assertTrue(answer.is_status)
                self.assertEqual(answer.data, b"")
                self.assertEqual(answer.received[3], ostrel232.STATUS_MARK)

    def test_library_failures_raise_their_own_exception(self):
        cases = [
            (COM, 0x40, ostrel232.AnswerTimeoutError, Result.ERR_TIMEOUT),
            (COM, 0x70, ostrel232.ChecksumError, Result.ERR_CHECKSUM),
            (COM, 0x71, ostrel232.SequenceError, Result.ERR_SEQUENCE),
            (DANGLING_COM, 0x10, ostrel232.OpenError, Result.ERR_OPEN),
            (0, 0x10, ostrel232.NotSetError, Result.ERR_NOT_SET),
        ]
        for com, command, error, result in cases:
            with self.subTest(error=error.__name__):
                self.use_port(com)
                with self.assertRaises(error) as raised:
                    ostrel232.io(0x01, command)
                self.assertIs(raised.exception.result, result)
                self.assertIsInstance(raised.exception, ostrel232.ExchangeError)
                self.assertIn(f"{int(result)} (0x{int(result):02X})", str(raised.exception))
                self.assertEqual(raised.exception.request, ostrel232.last_request())

    def test_a_timeout_is_a_timeout_error_with_the_request_it_sent(self):
        with self.assertRaises(TimeoutError) as raised:
            ostrel232.io(0x01, 0x40, b"\xab")
        self.assertEqual(raised.exception.request[3:5], b"\x40\xab")
        self.assertEqual(raised.exception.received, b"")

    def test_two_threads_share_the_library_one_exchange_at_a_time(self):
        # ctypes lets go of the interpreter's lock during each call, so the
        # threads do reach the library together unless the module keeps them
        # apart; each answer must then be the thread's own, with the frames
        # of its own exchange.
        cases = {0x10: b"\x12\x34", 0x72: b"\xfe\xfd\xff"}
        wrong = []

        def exchanges(command, data):
            for _ in range(25):
                answer = ostrel232.io(0x01, command)
                if (answer.result is not Result.OK or answer.data != data
                        or answer.request[3] != command or answer.received[2] != answer.request[2]):
                    wrong.append((hex(command), answer))

        threads = [threading.Thread(target=exchanges, args=case) for case in cases.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(wrong, [])

    def test_arguments_that_are_not_bytes_are_refused_before_the_library(self):
        before = ostrel232.last_request()
        for address, command in [(256, 0x10), (-1, 0x10), (1, 0x100), (1, "10")]:
            with self.subTest(address=address, command=command):
                with self.assertRaises(ValueError):
                    ostrel232.io(address, command)
        # bytes(2) would be two zero bytes: data that is a number or a text
        # is refused rather than sent as something else.
        for data in [2, "02"]:
            with self.subTest(data=data):
                with self.assertRaises(TypeError):
                    ostrel232.io(0x01, 0x77, data)
        self.assertEqual(ostrel232.last_request(), before)
        self.assertEqual(ostrel232.io(0x01, 0x77, [2]).request[4], 2)


class OwnSettingsTest(WithSimulatedReader):
    """Port objects that hold their own settings, for threads each with a
    port of their own."""

    OTHER_COM = 9

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A second reader that answers command 10 with other data.
        cls.other = simulated_reader(cls.folder, cls.OTHER_COM, "10 data 56 78\n")
        cls.addClassCleanup(cls.other.stop)

    def port(self, com: int) -> ostrel232.SerialPort:
        return ostrel232.SerialPort(com, 115200, wait_port_timeout=1000,
                                    read_total_timeout=400, read_next_byte_timeout=100)

    def test_two_threads_on_two_ports_never_cross_their_exchanges(self):
        ports = {b"\x12\x34": self.port(COM), b"\x56\x78": self.port(self.OTHER_COM)}
        crossed, errors = [], []
        # The module's shared settings point elsewhere meanwhile: a port
        # object brings its own.
        self.use_port(DANGLING_COM)

        def exchange(expected: bytes, port: ostrel232.SerialPort):
            try:
                for _ in range(5000):
                    answer = port.io(0x01, 0x10)
                    if answer.data != expected:
                        crossed.append(answer.data)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=exchange, args=item) for item in ports.items()]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(crossed, [])
        # The shared settings are the last port's: document, not hidden.
        self.assertIn(ostrel232.get_port_params().ComPort, (COM, self.OTHER_COM))

    def test_a_port_object_keeps_its_settings_and_the_module_io_its_own(self):
        port = self.port(self.OTHER_COM)
        port.protocol.CheckMode = ostrel232.CheckMode.NONE
        self.use_port(COM)
        self.assertEqual(ostrel232.io(0x01, 0x10).data, b"\x12\x34")
        # Without a checksum the reader, which wants Sum, keeps silent.
        with self.assertRaises(ostrel232.AnswerTimeoutError) as silent:
            port.io(0x01, 0x10)
        self.assertEqual(silent.exception.request[-2:], b"\x10\xfe")
        port.protocol.CheckMode = ostrel232.CheckMode.SUM
        self.assertEqual(port.io(0x01, 0x10).data, b"\x56\x78")
        with self.assertRaises(ValueError):
            ostrel232.SerialPort(0)
        with self.assertRaises(ValueError):
            ostrel232.NetworkLink("10.0.0.1", 70000)
        link = ostrel232.NetworkLink("127.0.0.1", 1, ostrel232.IPProto.TCP, read_total_timeout=300)
        with self.assertRaises(ostrel232.ExchangeError):
            link.io(0x01, 0x10)


class LogTest(WithSimulatedReader):
    def tearDown(self):
        ostrel232.disable_log()

    def test_the_log_switch_opens_appends_and_closes(self):
        log = self.folder / "exchange.log"
        params = ostrel232.get_log_params()
        params.Flags = ostrel232.LogFlag.REQUESTS | ostrel232.LogFlag.ANSWERS
        ostrel232.set_log_params(params)

        ostrel232.enable_log(str(log))
        first = ostrel232.io(0x01, 0x10)
        logged = log.read_text()
        self.assertIn(first.request.hex(" ").upper(), logged)
        self.assertIn(first.received.hex(" ").upper(), logged)

        ostrel232.disable_log()
        ostrel232.io(0x01, 0x10)
        self.assertEqual(log.read_text(), logged)

        ostrel232.enable_log()  # the same file again: appended, not truncated
        third = ostrel232.io(0x01, 0x20, b"\x01")
        self.assertTrue(log.read_text().startswith(logged))
        self.assertIn(third.request.hex(" ").upper(), log.read_text())

    def test_the_log_as_a_context_is_off_again_after_it(self):
        log = self.folder / "context.log"
        ostrel232.set_log_params(ostrel232.TLogParams(Flags=ostrel232.LogFlag.REQUESTS))
        with ostrel232.exchange_log(str(log)):
            first = ostrel232.io(0x01, 0x10)
        second = ostrel232.io(0x01, 0x10)
        self.assertIn(first.request.hex(" ").upper(), log.read_text())
        self.assertNotIn(second.request.hex(" ").upper(), log.read_text())
        with self.assertRaises(ostrel232.LogError):
            with ostrel232.exchange_log(str(self.folder)):
                pass

    def test_a_log_that_cannot_be_opened_raises(self):
        with self.assertRaises(ostrel232.LogError) as raised:
            ostrel232.enable_log(str(self.folder))  # a folder is no log file
        self.assertIn(str(self.folder), str(raised.exception))
        self.assertIsInstance(raised.exception, OSError)

    def test_a_file_name_the_library_would_cut_short_is_refused(self):
        before = ostrel232.get_log_params().FileName
        cut = self.folder / "cut"
        for name in [f"{cut}\0.log", "x" * 261]:
            with self.subTest(name=name[:20]):
                with self.assertRaises(ValueError):
                    ostrel232.enable_log(name)
        self.assertFalse(cut.exists())
        self.assertEqual(ostrel232.get_log_params().FileName, before)


class RecordsTest(unittest.TestCase):
    def test_result_codes_are_the_headers_and_each_failure_has_its_exception(self):
        # The C header declares the codes; the module must have each, by the
        # same name and value, and an exception for each of the library's
        # own failures.
        header = pathlib.Path(os.environ["OSTREL232_HEADER"]).read_text()
        block = header[header.index("Result codes of Z_IO"):]
        block = block[:block.index("};")]
        declared = {name: int(value, 16)
                    for name, value in re.findall(r"\bZ_(\w+)\s*=\s*(0x[0-9A-Fa-f]+)", block)}
        self.assertGreaterEqual(len(declared), 17)
        self.assertEqual({r.name: int(r) for r in Result}, declared)
        for name, value in declared.items():
            with self.subTest(result=name):
                self.assertIn(Result(value), ostrel232._DESCRIPTIONS)
                if name.startswith("ERR_"):
                    self.assertTrue(issubclass(ostrel232._ERRORS[Result(value)],
                                               ostrel232.ExchangeError))

    def test_records_have_the_library_layout_and_fill_their_size(self):
        for record, size in [(ostrel232.TPortParams, 24), (ostrel232.TLogParams, 376),
                             (ostrel232.TProtocolParams, 8), (ostrel232.TSockAddrIn, 16)]:
            with self.subTest(record=record.__name__):
                self.assertEqual(ctypes.sizeof(record), size)
        self.assertEqual(ostrel232.TPortParams().Size, 24)
        self.assertEqual(ostrel232.TLogParams().Size, 376)

    def test_settings_go_in_and_come_out_unchanged(self):
        log = ostrel232.TLogParams(FileName="/tmp/x.log", DateFormat="hh:nn", ReqMark=">>",
                                   AnswMark=b"<<", Flags=ostrel232.LogFlag.DUMP, WrapLimit=32)
        ostrel232.set_log_params(log)
        back = ostrel232.get_log_params()
        self.assertEqual((back.FileName, back.DateFormat, back.ReqMark, back.AnswMark,
                          back.Flags, back.WrapLimit), (b"/tmp/x.log", b"hh:nn", b">>", b"<<",
                                                        0x80, 32))

        ostrel232.set_protocol_params(ostrel232.TProtocolParams(DisableAddress=1,
                                                                CheckMode=ostrel232.CheckMode.FCS))
        protocol = ostrel232.get_protocol_params()
        self.assertEqual((protocol.DisableAddress, protocol.CheckMode), (1, 3))

        ostrel232.set_ip_params(ostrel232.IPProto.UDP, ostrel232.TSockAddrIn.ipv4("10.1.2.3", 5001))
        proto, addr = ostrel232.get_ip_params()
        self.assertIs(proto, ostrel232.IPProto.UDP)
        self.assertEqual((addr.host, addr.port, addr.Family), ("10.1.2.3", 5001, 2))
        self.assertEqual(bytes(addr)[2:8], b"\x13\x89\x0a\x01\x02\x03")  # network byte order

    def test_the_size_field_limits_what_a_setter_takes(self):
        ostrel232.set_port_params(ostrel232.TPortParams(ComPort=3, BaudRate=9600))
        ostrel232.set_port_params(ostrel232.TPortParams(Size=8, ComPort=4, BaudRate=19200))
        port = ostrel232.get_port_params()
        self.assertEqual((port.Size, port.ComPort, port.BaudRate), (24, 4, 9600))

    def test_a_text_field_takes_only_what_the_library_reads_whole(self):
        # The marks may fill their field; the file name needs its terminator.
        self.assertEqual(ostrel232.TLogParams(ReqMark=b"r" * 21).ReqMark, b"r" * 21)
        self.assertEqual(len(ostrel232.TLogParams(FileName="f" * 260).FileName), 260)
        for field, value in [("FileName", "f" * 261), ("ReqMark", b"r" * 22),
                             ("DateFormat", "hh\0nn"), ("AnswMark", b"<\0")]:
            with self.subTest(field=field):
                with self.assertRaises(ValueError):
                    ostrel232.TLogParams(**{field: value})

    def test_numbers_out_of_a_field_s_range_are_refused_not_cut(self):
        for record, field, value in [(ostrel232.TPortParams, "ComPort", 300),
                                     (ostrel232.TPortParams, "ComPort", -1),
                                     (ostrel232.TPortParams, "BaudRate", -1),
                                     (ostrel232.TPortParams, "ReadTotalTimeout", 1 << 32),
                                     (ostrel232.TLogParams, "WrapLimit", 256),
                                     (ostrel232.TLogParams, "Flags", 0x10000)]:
            with self.subTest(field=field, value=value):
                with self.assertRaises(ValueError):
                    record(**{field: value})
        port = ostrel232.TPortParams(ComPort=255, BaudRate=4294967295)
        self.assertEqual((port.ComPort, port.BaudRate), (255, 4294967295))
        with self.assertRaises(TypeError):
            port.BaudRate = 9600.5

    def test_the_module_has_its_version_and_type_hints(self):
        self.assertRegex(ostrel232.__version__, r"^\d+\.\d+\.\d+$")
        hints = typing.get_type_hints(ostrel232.SerialPort.io)
        self.assertIs(hints["return"], ostrel232.Answer)
        self.assertIs(hints["address"], int)

    def test_a_misspelt_field_is_an_error(self):
        with self.assertRaises(AttributeError):
            ostrel232.TPortParams(ComPrt=1)


class LoadingTest(unittest.TestCase):
    def run_python(self, code: str, **env) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              env={**os.environ, **env}, cwd=tempfile.gettempdir())

    def test_a_named_library_is_used_from_any_folder(self):
        done = self.run_python("import ostrel232; print(ostrel232.library_path())")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), os.environ["OSTREL232_LIBRARY"])

    def test_a_missing_library_says_what_to_do(self):
        done = self.run_python(
            "import ostrel232\n"
            "try:\n"
            "    ostrel232.io(1, 0x10)\n"
            "except ostrel232.LibraryNotFoundError as e:\n"
            "    print(e)\n",
            OSTREL232_LIBRARY="/nonexistent/libOstrel232.so.1")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("/nonexistent/libOstrel232.so.1", done.stdout)
        self.assertIn("$OSTREL232_LIBRARY", done.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
