-- Zorvan reader frames for Wireshark and tshark: FD, the byte-stuffed body
-- (address, sequence, command or status, data, checksum), FE.
--
-- It reads the captures of `zorvan monitor --pcap` (link type USER0, the
-- direction in each packet's flags, the line's mode in its comment) and
-- the TCP and UDP traffic of network readers (port 5001 unless the
-- preferences say otherwise). The mode is each packet's, the preferences',
-- or guessed from the frame; with a catalogue file (the terminal's export,
-- Registry Editor format in UTF-8) requests show their command's name.

local zorvan = Proto("zorvan", "Zorvan reader protocol")

local CHECK_AUTO, CHECK_NONE, CHECK_SUM, CHECK_CRC16, CHECK_FCS = 4, 0, 1, 2, 3
local CHECK_NAMES = { [0] = "none", "sum", "crc16", "fcs" }
local CHECK_BY_NAME = { none = 0, sum = 1, crc16 = 2, fcs = 3 }
local ADDRESS_AUTO, ADDRESS_YES, ADDRESS_NO = 0, 1, 2

zorvan.prefs.check = Pref.enum("Checksum", CHECK_AUTO,
  "The frames' checksum; auto: the packet's comment, else the one that fits", {
    { 1, "auto", CHECK_AUTO }, { 2, "none", CHECK_NONE },
    { 3, "sum", CHECK_SUM }, { 4, "crc16", CHECK_CRC16 },
    { 5, "fcs", CHECK_FCS } }, false)
zorvan.prefs.address = Pref.enum("Address byte", ADDRESS_AUTO,
  "Whether frames carry the address byte; auto: the packet's comment, else yes", {
    { 1, "auto", ADDRESS_AUTO }, { 2, "yes", ADDRESS_YES },
    { 3, "no", ADDRESS_NO } }, false)
zorvan.prefs.port = Pref.uint("Reader port", 5001, "TCP and UDP port of network readers")
zorvan.prefs.catalogue = Pref.string("Catalogue file", "",
  "The terminal's catalogue export (.reg, UTF-8): command and function names")

local STATUS_NAMES = { [0x01] = "NACK1", [0x02] = "NACK2", [0x03] = "NACK3", [0x04] = "NACK4",
  [0x05] = "NACK5", [0x55] = "ACK" }
local RESULT_NAMES = { [0x00] = "success", [0xF7] = "wrong sequence", [0xF8] = "bad checksum",
  [0xF9] = "malformed answer" }
for code, name in pairs(STATUS_NAMES) do RESULT_NAMES[code] = name end

local f = {
  direction = ProtoField.string("zorvan.direction", "Direction"),
  kind = ProtoField.string("zorvan.kind", "Kind"),
  mode = ProtoField.string("zorvan.mode", "Mode"),
  start = ProtoField.uint8("zorvan.start", "Start", base.HEX),
  address = ProtoField.uint8("zorvan.address", "Address", base.HEX),
  sequence = ProtoField.uint8("zorvan.sequence", "Sequence", base.HEX),
  command = ProtoField.uint8("zorvan.command", "Command", base.HEX),
  name = ProtoField.string("zorvan.name", "Name"),
  status_mark = ProtoField.uint8("zorvan.status_mark", "Status mark", base.HEX),
  status = ProtoField.uint8("zorvan.status", "Status", base.HEX, STATUS_NAMES),
  data = ProtoField.bytes("zorvan.data", "Data", base.SPACE),
  ignored = ProtoField.bytes("zorvan.ignored", "Not read", base.SPACE),
  checksum = ProtoField.uint16("zorvan.checksum", "Checksum", base.HEX),
  checksum_status = ProtoField.string("zorvan.checksum.status", "Checksum status"),
  checksum_expected = ProtoField.uint16("zorvan.checksum.expected", "Checksum expected", base.HEX),
  escape = ProtoField.bytes("zorvan.escape", "Escape pair", base.SPACE),
  stuffed = ProtoField.uint16("zorvan.stuffed", "Escape pairs"),
  finish = ProtoField.uint8("zorvan.end", "End", base.HEX),
  noise = ProtoField.bytes("zorvan.noise", "Noise", base.SPACE),
  cut = ProtoField.bytes("zorvan.cut", "Frame cut", base.SPACE),
  request_in = ProtoField.framenum("zorvan.request_in", "Request in"),
  answer_in = ProtoField.framenum("zorvan.answer_in", "Answer in"),
  result = ProtoField.uint8("zorvan.result", "Result", base.HEX, RESULT_NAMES),
  latency = ProtoField.double("zorvan.latency_ms", "Latency (ms)"),
}
zorvan.fields = f

local ef = {
  bad_checksum = ProtoExpert.new("zorvan.bad_checksum", "Bad checksum", expert.group.CHECKSUM,
    expert.severity.WARN),
  noise = ProtoExpert.new("zorvan.noise.expert", "Bytes outside any frame",
    expert.group.MALFORMED, expert.severity.WARN),
  cut = ProtoExpert.new("zorvan.cut.expert", "A frame that never ended", expert.group.MALFORMED,
    expert.severity.WARN),
  unasked = ProtoExpert.new("zorvan.unasked", "An answer no request awaited",
    expert.group.SEQUENCE, expert.severity.WARN),
  failed = ProtoExpert.new("zorvan.failed", "The library does not take this answer",
    expert.group.RESPONSE_CODE, expert.severity.WARN),
}
zorvan.experts = { ef.bad_checksum, ef.noise, ef.cut, ef.unasked, ef.failed }

local comment_field = Field.new("frame.comment")
local direction_field = Field.new("frame.packet_flags_direction")

-- Checksums, as the library computes them ----------------------------------

local band, bxor, lshift, rshift = bit32.band, bit32.bxor, bit32.lshift, bit32.rshift

local function sum8(v, n)
  local s = 0
  for i = 1, n do s = (s + v[i]) % 256 end
  return s
end

-- CRC16 in the augmented form: 0x1021 from 0xFFFF, two zero bytes fed last.
local function crc16(v, n)
  local r = 0xFFFF
  local function feed(byte)
    for bit = 7, 0, -1 do
      local top = band(r, 0x8000)
      r = band(lshift(r, 1), 0xFFFF) + band(rshift(byte, bit), 1)
      if top ~= 0 then r = bxor(r, 0x1021) end
    end
  end
  for i = 1, n do feed(v[i]) end
  feed(0)
  feed(0)
  return r
end

-- FCS16 of PPP (CRC-16/X-25).
local function fcs16(v, n)
  local r = 0xFFFF
  for i = 1, n do
    local t = band(bxor(r, v[i]), 0xFF)
    for _ = 1, 8 do
      if band(t, 1) ~= 0 then t = bxor(rshift(t, 1), 0x8408) else t = rshift(t, 1) end
    end
    r = bxor(t, rshift(r, 8))
  end
  return bxor(r, 0xFFFF)
end

local CHECK_LENGTH = { [0] = 0, 1, 2, 2 }

-- The checksum of the first n values, and the one the frame carries.
local function checksums(mode, v)
  local len = CHECK_LENGTH[mode]
  local n = #v - len
  if mode == CHECK_SUM then return sum8(v, n), v[#v] end
  local carried = v[#v] * 256 + v[#v - 1]
  if mode == CHECK_CRC16 then return crc16(v, n), carried end
  return fcs16(v, n), carried
end

local function fits(mode, v)
  if #v < CHECK_LENGTH[mode] + 2 then return false end
  if mode == CHECK_NONE then return true end
  local expected, carried = checksums(mode, v)
  return expected == carried
end

-- The catalogue ---------------------------------------------------------------

local catalogue = { path = nil, commands = {}, functions = {} }

local function load_catalogue(path)
  catalogue = { path = path, commands = {}, functions = {} }
  if path == "" then return end
  local file = io.open(path, "rb")
  if not file then return end
  local cmd, func
  for line in file:lines() do
    line = line:gsub("^\239\187\191", ""):gsub("\r$", "")
    local key = line:match("^%[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\(.-)%]$")
    if key then
      local c, fn = key:match("^(%x%x)\\(%x%x)$")
      if c then
        cmd, func = tonumber(c, 16), tonumber(fn, 16)
        catalogue.functions[cmd] = catalogue.functions[cmd] or {}
      else
        cmd, func = key:match("^%x%x$") and tonumber(key, 16), nil
      end
    elseif line:match("^%[") then
      cmd, func = nil, nil
    elseif cmd then
      local name = line:match('^"Name"="(.*)"$')
      if name then
        name = name:gsub('\\"', '"'):gsub("\\\\", "\\")
        if func then catalogue.functions[cmd][func] = name else catalogue.commands[cmd] = name end
      end
    end
  end
  file:close()
end

local function command_name(cmd, first_data)
  if catalogue.path ~= zorvan.prefs.catalogue then load_catalogue(zorvan.prefs.catalogue) end
  local name = catalogue.commands[cmd]
  if not name then return nil end
  local functions = catalogue.functions[cmd]
  if functions and first_data and functions[first_data] then
    name = name .. " / " .. functions[first_data]
  end
  return name
end

-- Reading one frame --------------------------------------------------------------

-- The body's values, unstuffed, each with where its wire bytes lie.
local function unstuff(tvb, from, to)
  local values, at, len, pairs_ = {}, {}, {}, 0
  local i = from
  while i < to do
    local b = tvb(i, 1):uint()
    if b == 0xFF and i + 1 < to and tvb(i + 1, 1):uint() <= 2 then
      values[#values + 1] = ({ [0] = 0xFF, 0xFE, 0xFD })[tvb(i + 1, 1):uint()]
      at[#at + 1], len[#len + 1] = i, 2
      pairs_ = pairs_ + 1
      i = i + 2
    else
      values[#values + 1], at[#at + 1], len[#len + 1] = b, i, 1
      i = i + 1
    end
  end
  return values, at, len, pairs_
end

local function mode_of(v, reader)
  local check, address = zorvan.prefs.check, zorvan.prefs.address
  local comment = comment_field()
  if comment then
    local c, a = tostring(comment.value):match("check=(%w+) address=(%w+)")
    if c then
      if check == CHECK_AUTO then check = CHECK_BY_NAME[c] or CHECK_AUTO end
      if address == ADDRESS_AUTO then address = a == "no" and ADDRESS_NO or ADDRESS_YES end
    end
  end
  if check == CHECK_AUTO then
    check = CHECK_NONE
    for _, m in ipairs({ CHECK_CRC16, CHECK_FCS, CHECK_SUM }) do
      if fits(m, v) and m ~= CHECK_NONE then check = m break end
    end
  end
  if address == ADDRESS_AUTO then address = ADDRESS_YES end
  return check, address == ADDRESS_YES
end

-- What the library makes of an answer to a request of this sequence and command.
local function verdict(check, addressed, v, request)
  if #v + 2 < 5 then return 0xF9 end
  if not fits(check, v) then return 0xF8 end
  local first = addressed and 2 or 1
  local last = #v - CHECK_LENGTH[check]
  local n = last - first + 1
  if n < 2 or (v[first + 1] == 0x2A and n < 3) then return 0xF9 end
  if v[first] ~= request.sequence then return 0xF7 end
  if v[first + 1] == 0x2A then return v[first + 2] end
  if v[first + 1] ~= request.command then return 0xF9 end
  if n - 2 > 255 then return 0xF9 end
  return 0
end

-- Requests awaiting their answer, per line or connection, and what the
-- first pass paired.
local awaiting, paired = {}, {}

local first_sender

function zorvan.init()
  awaiting, paired, first_sender = {}, {}, {}
end

-- The unstuffed body as a data source of its own, so that each field
-- carries its value and Wireshark shows the bytes it was read from.
local function unstuffed_tvb(v)
  local b = ByteArray.new()
  b:set_size(#v)
  for i = 1, #v do b:set_index(i - 1, v[i]) end
  return b:tvb("Unstuffed body")
end

local function dissect_frame(tvb, pinfo, root, from, to, reader, line)
  local tree = root:add(zorvan, tvb(from, to - from + 1))
  local v, at, len, stuffed = unstuff(tvb, from + 1, to)
  local check, addressed = mode_of(v, reader)
  local body = #v > 0 and unstuffed_tvb(v)
  local function field(pf, first, last)
    if first > last then return nil end
    return tree:add(pf, body(first - 1, last - first + 1))
  end
  tree:add(f.direction, reader and "reader" or "host")
  tree:add(f.kind, reader and "answer" or "request")
  tree:add(f.mode, CHECK_NAMES[check] .. (addressed and ", address byte" or ", no address byte"))
  tree:add(f.start, tvb(from, 1))
  local i, last = 1, #v - CHECK_LENGTH[check]
  local summary = {}
  if addressed and i <= last then
    field(f.address, i, i)
    summary[#summary + 1] = string.format("addr %02X", v[i])
    i = i + 1
  end
  local sequence, command
  if i <= last then
    sequence = v[i]
    field(f.sequence, i, i)
    summary[#summary + 1] = string.format("seq %02X", v[i])
    i = i + 1
  end
  local first_data
  if i <= last then
    if reader and v[i] == 0x2A then
      field(f.status_mark, i, i)
      if i + 1 <= last then
        field(f.status, i + 1, i + 1)
        summary[#summary + 1] = string.format("status %02X", v[i + 1])
        field(f.ignored, i + 2, last)
      end
    else
      command = v[i]
      field(f.command, i, i)
      summary[#summary + 1] = string.format("cmd %02X", v[i])
      first_data = v[i + 1]
      field(f.data, i + 1, last)
    end
  end
  if not reader and command then
    local name = command_name(command, first_data)
    if name then
      tree:add(f.name, name)
      summary[#summary + 1] = name
    end
  end
  if check ~= CHECK_NONE and #v >= CHECK_LENGTH[check] then
    local expected = checksums(check, v)
    local range = body(last, CHECK_LENGTH[check])
    local item = check == CHECK_SUM and tree:add(f.checksum, range) or tree:add_le(f.checksum, range)
    tree:add(f.checksum_expected, expected)
    local good = fits(check, v)
    tree:add(f.checksum_status, good and "good" or "bad")
    if not good then item:add_proto_expert_info(ef.bad_checksum) end
  end
  for k = 1, #v do
    if len[k] == 2 then tree:add(f.escape, tvb(at[k], 2)) end
  end
  tree:add(f.stuffed, stuffed)
  tree:add(f.finish, tvb(to, 1))

  -- Requests and answers paired on the first pass, as they came.
  if not pinfo.visited then
    if not reader then
      awaiting[line] = sequence and command and
        { frame = pinfo.number, sequence = sequence, command = command, time = pinfo.abs_ts }
    elseif addressed and v[1] ~= 0 then
      -- Opens as no answer: the library skips it.
    else
      local request = awaiting[line]
      if request then
        paired[pinfo.number] = { request = request.frame,
          result = verdict(check, addressed, v, request),
          latency = (pinfo.abs_ts - request.time) * 1000 }
        paired[request.frame] = { answer = pinfo.number }
        awaiting[line] = nil
      else
        paired[pinfo.number] = { unasked = true }
      end
    end
  end
  local pair = paired[pinfo.number]
  local text = (reader and "Answer " or "Request ") .. table.concat(summary, " ")
  if pair and pair.answer then tree:add(f.answer_in, pair.answer) end
  if pair and pair.request then
    tree:add(f.request_in, pair.request)
    local item = tree:add(f.result, pair.result)
    tree:add(f.latency, pair.latency)
    if pair.result ~= 0 and not STATUS_NAMES[pair.result] then
      item:add_proto_expert_info(ef.failed)
    end
    text = text .. string.format(": %02X %s", pair.result, RESULT_NAMES[pair.result] or "status")
  elseif pair and pair.unasked then
    tree:add_proto_expert_info(ef.unasked)
    text = text .. " (no request)"
  end
  return text
end

local function dissect_bytes(tvb, pinfo, root, reader, line, stream)
  local n = tvb:len()
  local texts = {}
  local i = 0
  while i < n do
    local start = i
    while start < n and tvb(start, 1):uint() ~= 0xFD do start = start + 1 end
    if start > i then
      local item = root:add(zorvan, tvb(i, start - i))
      item:add(f.kind, "noise")
      item:add(f.noise, tvb(i, start - i)):add_proto_expert_info(ef.noise)
      texts[#texts + 1] = "Noise"
    end
    if start >= n then break end
    local stop = start + 1
    while stop < n and tvb(stop, 1):uint() ~= 0xFE and tvb(stop, 1):uint() ~= 0xFD do
      stop = stop + 1
    end
    if stop < n and tvb(stop, 1):uint() == 0xFE then
      texts[#texts + 1] = dissect_frame(tvb, pinfo, root, start, stop, reader, line)
      i = stop + 1
    elseif stop >= n and stream then
      -- The rest of the frame is in the next segment.
      pinfo.desegment_offset = start
      pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
      break
    else
      local item = root:add(zorvan, tvb(start, stop - start))
      item:add(f.kind, "cut")
      item:add(f.cut, tvb(start, stop - start)):add_proto_expert_info(ef.cut)
      texts[#texts + 1] = "Frame cut"
      i = stop
    end
  end
  pinfo.cols.protocol = "Zorvan"
  pinfo.cols.info = table.concat(texts, "; ")
  return n
end

-- From a capture of the monitor: the direction is in the packet's flags
-- (inbound: from the reader); a shared line's packets are told apart by
-- how an answer opens.
local function dissect_line(tvb, pinfo, root)
  local flags = direction_field()
  local reader
  if flags and flags.value == 1 then
    reader = true
  elseif flags and flags.value == 2 then
    reader = false
  else
    reader = tvb:len() >= 2 and tvb(1, 1):uint() == 0x00
  end
  return dissect_bytes(tvb, pinfo, root, reader, "line", false)
end

-- Over TCP or UDP the reader's side is its port; when both ends have it
-- (the library binds the reader's port number on its own side too), the
-- reader is the end that did not speak first.
first_sender = {}

local function dissect_network(tvb, pinfo, root, stream)
  local src = tostring(pinfo.src) .. ":" .. pinfo.src_port
  local dst = tostring(pinfo.dst) .. ":" .. pinfo.dst_port
  local conversation = src < dst and src .. " " .. dst or dst .. " " .. src
  local reader
  if pinfo.src_port ~= pinfo.dst_port then
    reader = pinfo.src_port == zorvan.prefs.port
  else
    first_sender[conversation] = first_sender[conversation] or src
    reader = first_sender[conversation] ~= src
  end
  return dissect_bytes(tvb, pinfo, root, reader, conversation, stream)
end

function zorvan.dissector(tvb, pinfo, root)
  return dissect_line(tvb, pinfo, root)
end

local zorvan_tcp = Proto("zorvan_tcp", "Zorvan reader protocol over TCP")
function zorvan_tcp.dissector(tvb, pinfo, root) return dissect_network(tvb, pinfo, root, true) end
local zorvan_udp = Proto("zorvan_udp", "Zorvan reader protocol over UDP")
function zorvan_udp.dissector(tvb, pinfo, root) return dissect_network(tvb, pinfo, root, false) end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, zorvan)

local registered_port
local function register_port()
  if registered_port == zorvan.prefs.port then return end
  if registered_port then
    DissectorTable.get("tcp.port"):remove(registered_port, zorvan_tcp)
    DissectorTable.get("udp.port"):remove(registered_port, zorvan_udp)
  end
  registered_port = zorvan.prefs.port
  DissectorTable.get("tcp.port"):add(registered_port, zorvan_tcp)
  DissectorTable.get("udp.port"):add(registered_port, zorvan_udp)
end
register_port()
zorvan.prefs_changed = register_port
