#!/usr/bin/env python3
"""ostrel232.decode_fields(): an answer's fields by the catalogue's layouts,
read by the zorvan tool, with a catalogue store of the test's own, and
against a simulated reader the same fields as zorvan io gives.

Environment: OSTREL232_LIBRARY, ZORVAN_SIM, ZORVAN_TOOL and PYTHONPATH, as
for ostrel232_test.py.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import ostrel232

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from simulator_process import SimulatorProcess  # noqa: E402

CATALOGUE = r"""Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Zorvan\Commands\20]
"Name"="Настройки"
"ParamLen"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Zorvan\Commands\20\01]
"Name"="Чтение"
"ParamLen"=dword:00000000
"AnswerFields"="mode: u8{0=выкл, 1=вкл}; flags: bits8{0=готов, 4=тест}; rows: repeat[*]{v: i16be}"

[HKEY_LOCAL_MACHINE\Software\Zorvan\Commands\20\02]
"Name"="Запись"
"ParamLen"=dword:00000003
"ParamFields"="when: time-bcd"
"""


class DecodeFieldsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="ostrel232-fields-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        store = cls.folder / "HKEY_LOCAL_MACHINE.reg"
        store.write_text(CATALOGUE, encoding="utf-8")
        os.environ["ZORVAN_MACHINE_STORE"] = str(store)
        os.environ["ZORVAN_USER_STORE"] = str(cls.folder / "HKEY_CURRENT_USER.reg")
        os.environ["ZORVAN_PORTS_DIR"] = str(cls.folder)
        os.environ["ZORVAN_LOCK_DIR"] = str(cls.folder)

    def test_fields_by_the_catalogue_entry_by_code_or_name(self):
        data = bytes.fromhex("01 11 FF FE 00 05")
        want = {"mode": {"value": 1, "name": "вкл"},
                "flags": {"value": 0x11, "set": ["готов", "тест"]},
                "rows": [{"v": -2}, {"v": 5}]}
        for command, function in ((0x20, 0x01), ("Настройки", "Чтение"), (0x20, "Чтение")):
            fields = ostrel232.decode_fields(data, command, function)
            self.assertEqual(fields, want)
            self.assertIsNone(fields.error)
        params = ostrel232.decode_fields(bytes.fromhex("23 59 07"), 0x20, 0x02, params=True)
        self.assertEqual(params, {"when": "23:59:07"})

    def test_short_data_bad_bytes_and_the_rest_are_told(self):
        cut = ostrel232.decode_fields(bytes.fromhex("01 11 FF"), 0x20, 0x01)
        self.assertEqual(cut["rows"], [])
        self.assertEqual(cut.error, "поле «rows[0].v» (i16be, с байта 2) выходит за данные: "
                                    "нужно байт 2, осталось 1")
        odd = ostrel232.decode_fields(b"\x12\xA4\x07\x08", layout="n: bcd[2]; a: u8")
        self.assertEqual(odd, {"n": None, "a": 7})
        self.assertEqual(odd.problems, {"n": "не BCD: 12 A4"})
        self.assertEqual(odd.rest, b"\x08")

    def test_what_cannot_be_read_raises_saying_why(self):
        cases = [
            (dict(command=0x77), 'the catalogue has no command "77"'),
            (dict(command=0x20), '"20 Настройки" has functions'),
            (dict(command=0x20, function=0x02), '"02 Запись" has no layout of its answer'),
            (dict(layout="a: u16"), "укажите порядок байтов"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(ostrel232.FieldsError) as caught:
                    ostrel232.decode_fields(b"\x00", **arguments)
                self.assertIn(message, str(caught.exception))
        with self.assertRaises(TypeError):
            ostrel232.decode_fields("00", layout="a: u8")
        with self.assertRaises(ValueError):
            ostrel232.decode_fields(b"\x00", 256)

    def test_without_the_tool_it_says_what_to_do(self):
        os.environ["ZORVAN_TOOL"], tool = str(self.folder / "no-zorvan"), os.environ["ZORVAN_TOOL"]
        try:
            with self.assertRaisesRegex(ostrel232.FieldsError, "ZORVAN_TOOL"):
                ostrel232.decode_fields(b"\x00", layout="a: u8")
        finally:
            os.environ["ZORVAN_TOOL"] = tool

    def test_an_answer_reads_as_zorvan_io_reads_it(self):
        scenario = self.folder / "scenario"
        scenario.write_text("20 01 data 00 10 80 00 7F FF\n")
        # Ready once COM9 leads to it.
        sim = SimulatorProcess([os.environ["ZORVAN_SIM"], "--com", "9", "--link-dir",
                                str(self.folder), "--scenario", str(scenario)])
        self.addCleanup(sim.stop)
        ostrel232.set_port_params(ostrel232.TPortParams(
            ComPort=9, BaudRate=2400, WaitPortTimeout=1000, ReadTotalTimeout=1000,
            ReadNextByteTimeout=100))
        answer = ostrel232.io(0x01, 0x20, b"\x01")
        io = subprocess.run([os.environ["ZORVAN_TOOL"], "--json", "io", "--com", "9", "01",
                             "20", "01"], capture_output=True, encoding="utf-8", check=True)
        self.assertEqual(ostrel232.decode_fields(answer.data, 0x20, 0x01),
                         json.loads(io.stdout)["fields"])
        self.assertEqual(ostrel232.decode_fields(answer.data, 0x20, 0x01)["rows"],
                         [{"v": -32768}, {"v": 32767}])


if __name__ == "__main__":
    unittest.main()
