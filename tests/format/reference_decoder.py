#!/usr/bin/env python3
"""An independent reader of brevia's packed format, written from docs/format.md alone.

It undoes the scrambling of a packed file, cuts the packed stream into frames,
restores every block (stored, or compressed with methods 4 to 7 and their
split-code models) and splits the payload into its version byte, comment and
BMP, or puts the GIF file of a whole-GIF payload together again. Its use is
as a check of the document: where it and the programs disagree,
docs/format.md is wrong or unclear. The section names in the comments are those
of docs/format.md.

    reference_decoder.py brv FILE.brv [PAYLOAD_OUT] [--stream STREAM_OUT]
    reference_decoder.py stream STREAM [PAYLOAD_OUT]
    reference_decoder.py block FILE [CAPACITY] [OUT]   (a 2-byte capacity, then one block)
    reference_decoder.py golden BLOCKS_DIR SOURCES_DIR

Standard library only. Exit status 0 when everything decoded (and, for
"golden", matched), 1 otherwise.
"""

import bisect
import itertools
import os
import re
import sys

ADDEND = 0x9E  # Layer 1: the scrambling
BLOCK_SIZE = 63000  # Layer 2: frames
MAX_FRAME = 63001
MAX_CAPACITY = 65000  # Where decoding stops
END = 256  # the end code's symbol


class Damaged(Exception):
    """The input is not a sound packed file, stream or block."""


class Unknown(Exception):
    """A form the document names but this reader does not read (method 3,
    the whole-GIF payload)."""


# Layer 1: the scrambling


def descramble(data):
    out = bytearray(data)
    for i in range(1, len(out), 2):
        out[i] = (out[i] - ADDEND) & 0xFF
    return bytes(out)


def scramble(data):
    out = bytearray(data)
    for i in range(1, len(out), 2):
        out[i] = (out[i] + ADDEND) & 0xFF
    return bytes(out)


# Bit order: bit k of the block is bit (k mod 8) of byte (k div 8); a field is
# stored least significant bit first; bits at or beyond the last byte read 0.


class Bits:
    def __init__(self, block):
        self.length = len(block)  # B in "Where decoding stops"
        self.data = bytes(block) + bytes(8)
        self.pos = 0

    def next_byte(self):
        """The byte of the next bit."""
        return self.pos >> 3

    def bit(self):
        p = self.pos
        self.pos = p + 1
        return (self.data[p >> 3] >> (p & 7)) & 1 if (p >> 3) < self.length else 0

    def field(self, width):
        p = self.pos
        self.pos = p + width
        i = p >> 3
        if i >= self.length:
            return 0
        word = int.from_bytes(self.data[i:i + 4], "little")
        return (word >> (p & 7)) & ((1 << width) - 1)

    def peek16(self):
        p = self.pos
        i = p >> 3
        if i >= self.length:
            return 0
        return (int.from_bytes(self.data[i:i + 3], "little") >> (p & 7)) & 0xFFFF

    def gamma(self):
        """The gamma code: a value of 0 to 510."""
        if self.bit():
            return 0
        k = 1
        while k < 8:
            if self.bit():
                break
            k += 1
        else:
            self.pos += 1  # k = 8: the bit where the 1 stands is passed over
        return (1 << k) - 1 + self.field(k)


# The split-code model


class Model:
    def __init__(self, limit):
        self.limit = limit
        self.counts = [1] * 257  # by rank
        self.symbols = list(range(257))  # by rank
        self.total = 257
        self.coded = 0
        self.frozen = False
        self.table = None  # after the freeze: peek16 -> (symbol, code length)
        self._prefix()

    def _prefix(self):
        self.prefix = list(itertools.accumulate(self.counts, initial=0))

    def _divide(self, a, s):
        """The division rule: (k, A) for the run from rank a with sum s."""
        half = s // 2
        base = self.prefix[a]
        k = bisect.bisect_left(self.prefix, base + half, a + 1)
        return k, self.prefix[k] - base

    def _walk(self, bits):
        a, s = 0, self.total
        while self.counts[a] < s:
            k, low = self._divide(a, s)
            if bits.bit():
                a, s = k, s - low
            else:
                s = low
        return a

    def decode(self, bits):
        if self.frozen:
            symbol, length = self.table[bits.peek16()]
            bits.pos += length
            return symbol
        rank = self._walk(bits)
        symbol = self.symbols[rank]
        c = self.coded
        self.coded += 1
        if c < self.limit:
            self._update(rank)
        elif c == self.limit:
            self._freeze()
        return symbol

    def _update(self, t):
        # The update
        self.total += 32
        if self.total > 65501:
            self.counts = [(n + 1) // 2 for n in self.counts]
            self.total = sum(self.counts) + 32
        c = self.counts[t] + 32
        p = t
        while p > 0 and self.counts[p - 1] < c:
            p -= 1
        symbol = self.symbols[t]
        del self.counts[t]
        del self.symbols[t]
        self.counts.insert(p, c)
        self.symbols.insert(p, symbol)
        self._prefix()

    def _codes(self):
        """(rank, code as an integer in stream order from bit 0, length), or
        None when a run of two or more ranks lies at depth 16."""
        leaves = []
        stack = [(0, self.total, 0, 0)]
        while stack:
            a, s, code, depth = stack.pop()
            if self.counts[a] == s:
                leaves.append((a, code, depth))
                continue
            if depth == 16:
                return None
            k, low = self._divide(a, s)
            stack.append((a, low, code, depth + 1))
            stack.append((k, s - low, code | (1 << depth), depth + 1))
        return leaves

    def _freeze(self):
        # The freeze
        while True:
            leaves = self._codes()
            if leaves is not None:
                break
            self.counts = [(n + 1) // 2 for n in self.counts]
            self.total = sum(self.counts)
            self._prefix()
        table = [None] * 65536
        for rank, code, length in leaves:
            entry = (self.symbols[rank], length)
            for high in range(1 << (16 - length)):
                table[code | (high << length)] = entry
        self.table = table
        self.frozen = True


class RankList:
    """Model 1 of method 5: the rank list, with the rank bump."""

    def __init__(self):
        self.counts = [1] * 257
        self.symbols = list(range(257))
        self.total = 257

    def take(self, r):
        if r > 256:
            r = 0
        symbol = self.symbols[r]
        c = self.counts[r] + 1
        self.counts[r] = c
        self.total += 1
        p = r
        while p > 0 and self.counts[p - 1] < c:
            p -= 1
        if p < r:
            self.counts[p], self.counts[r] = self.counts[r], self.counts[p]
            self.symbols[p], self.symbols[r] = self.symbols[r], self.symbols[p]
        return symbol


# The compressed block


def copy_match(out, distance, length, capacity):
    if distance < 1 or distance > len(out):
        raise Damaged(f"match distance {distance} with {len(out)} bytes produced")
    n = min(length, capacity - len(out))
    # byte by byte from low to high addresses: a match longer than its
    # distance repeats the last distance bytes
    period = out[len(out) - distance:]
    out += (period * (n // distance + 1))[:n]


def decode_block(block, capacity=BLOCK_SIZE):
    """Decodes one compressed block; returns the bytes it restores."""
    capacity = min(capacity, MAX_CAPACITY)
    if not block:
        raise Damaged("empty block")
    method = block[0] & 7
    if method in (4, 5):
        return _decode_45(block, method, capacity)
    if method in (6, 7):
        return _decode_67(block, method, capacity)
    if method == 3:
        raise Unknown("method 3 (the pixel coder) is not read by this reader")
    raise Damaged(f"method {method} is no block method")


def _decode_45(block, method, capacity):
    bits = Bits(block)
    bits.pos = 3
    ranks = RankList() if method == 5 else None
    out = bytearray()
    due = True
    while True:
        tested = due
        if due and bits.next_byte() > bits.length:
            raise Damaged("block runs past its last byte")
        if len(out) == capacity:
            return bytes(out)
        if not bits.bit():
            out.append(bits.field(8))
            due = not tested
            continue
        v = bits.gamma()
        if ranks is not None:
            v = ranks.take(v)
        if v == END:
            return bytes(out)
        if v > END:
            raise Damaged(f"length value {v}")
        length = v + 2
        high = (bits.gamma() & 0xFF) if length > 2 else 0
        distance = high * 256 + bits.field(8)
        copy_match(out, distance, length, capacity)
        due = True


def _decode_67(block, method, capacity):
    bits = Bits(block)
    bits.pos = 3
    tokens = Model(3000)
    highs = Model(5000)
    literals = Model(3000) if method == 7 else None
    out = bytearray()

    def end_at_capacity():
        if bits.next_byte() < bits.length:
            return bytes(out)
        raise Damaged("block ends at the capacity past its last byte")

    while True:
        if bits.next_byte() >= bits.length:
            raise Damaged("block runs past its last byte")
        s = tokens.decode(bits)
        if s == END:
            return bytes(out)
        if s == 255:
            if len(out) == capacity:
                return end_at_capacity()
            byte = literals.decode(bits) if literals else bits.field(8)
            out.append(byte & 0xFF)
            continue
        length = s + 2
        high = (highs.decode(bits) & 0xFF) if length > 2 else 0
        distance = high * 256 + bits.field(8)
        copy_match(out, distance, length, capacity)
        if len(out) == capacity:
            return end_at_capacity()


# Layer 2: the packed stream


def frames(stream):
    """The first pass: the frames' blocks, by their lengths alone."""
    result = []
    pos = 0
    while pos < len(stream):
        if pos + 2 > len(stream):
            raise Damaged(f"stream ends inside the length field at {pos}")
        n = stream[pos] | stream[pos + 1] << 8
        if n == 0 or n > MAX_FRAME:
            raise Damaged(f"frame length {n} at {pos}")
        if pos + 2 + n > len(stream):
            raise Damaged(f"stream ends inside the frame at {pos}")
        result.append(stream[pos + 2:pos + 2 + n])
        pos += 2 + n
    return result


def restore_stream(stream, log=None):
    parts = []
    for index, block in enumerate(frames(stream)):
        if block[0] == 0:
            if len(block) == 1:
                raise Damaged(f"frame {index}: empty stored block")
            parts.append(block[1:])
            kind = "stored"
        else:
            if block[0] & 7 not in (3, 4, 5, 6, 7):
                raise Damaged(f"frame {index}: first byte {block[0]:02X}")
            if block[0] & 7 != 3 and len(block) > BLOCK_SIZE:
                raise Damaged(f"frame {index}: compressed block of {len(block)} bytes")
            data = decode_block(block, BLOCK_SIZE)
            if not data:
                raise Damaged(f"frame {index}: decodes to nothing")
            parts.append(data)
            kind = f"method {block[0] & 7}"
        if log:
            log(f"frame {index}: L {len(block)}, {kind}, {len(parts[-1])} bytes")
    return b"".join(parts)


# Layer 3: the payload


def split_payload(payload):
    """(version byte, comment or None, BMP)."""
    if not payload:
        raise Damaged("empty payload")
    version = payload[0]
    if version == 200:
        raise Unknown("version 200 (the whole-GIF payload) is not read by this reader")
    if version > 99:
        raise Damaged(f"version byte {version}")
    if version != 89:
        return version, None, payload[1:]
    end = 1
    while end < len(payload) and end - 1 < 10000 and payload[end] != 0:
        end += 1
    comment = payload[1:end]
    # a 00 ends the field only when it comes within the bound; after 10000
    # comment bytes the BMP begins at once, whatever that byte is
    bmp_start = end + 1 if end - 1 < 10000 and end < len(payload) else end
    return version, comment, payload[bmp_start:]


def check_bmp(bmp):
    """The BMP as brevia writes it (the 54-byte header, the palette, the rows);
    returns a summary."""
    if len(bmp) < 54 or bmp[:2] != b"BM":
        raise Damaged("no BMP header")

    def u(off, size):
        return int.from_bytes(bmp[off:off + size], "little")

    width, height = u(18, 4), u(22, 4)
    n = u(46, 4)
    row = (width + 3) // 4 * 4
    want = {
        2: len(bmp), 6: 0, 10: 54 + 4 * n, 14: 40, 26: 1, 28: 8, 30: 0,
        34: len(bmp) - (54 + 4 * n), 38: 0, 42: 0, 50: n,
    }
    sizes = {26: 2, 28: 2}
    for off, value in want.items():
        got = u(off, sizes.get(off, 4))
        if got != value:
            raise Damaged(f"BMP field at {off} is {got}, not {value}")
    if not 2 <= n <= 256 or len(bmp) != 54 + 4 * n + height * row:
        raise Damaged(f"BMP of {len(bmp)} bytes for {width}x{height}, {n} colours")
    for i in range(n):
        if bmp[54 + 4 * i + 3] != 0:
            raise Damaged(f"palette entry {i} has a nonzero fourth byte")
    pixels = 54 + 4 * n
    if row > width:
        for y in range(height):
            if any(bmp[pixels + y * row + width:pixels + (y + 1) * row]):
                raise Damaged(f"row {y}: nonzero padding")
    return f"{width}x{height}, {n} colours"


# The programs' modes


WHOLE_GIF = 200  # The whole-GIF payload


class _Reader:
    """Numbers read front to back from bytes; reading past their end is damage."""

    def __init__(self, data, what):
        self.data, self.at, self.what = data, 0, what

    def take(self, n):
        if self.at + n > len(self.data):
            raise Damaged(f"{self.what} ends inside a field")
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return int.from_bytes(self.take(4), "little")


def join_whole_gif(payload):
    """The GIF file a whole-GIF payload carries (The whole-GIF payload)."""
    head = _Reader(payload, "the payload")
    if head.u8() != WHOLE_GIF:
        raise Unknown("not a whole-GIF payload")
    table = [(head.u32(), head.u32(), head.u32()) for _ in range(head.u32())]
    skeleton = _Reader(head.take(head.u32()), "the skeleton")
    at = head.at
    for offset, width, height in table:
        if offset != at:
            raise Damaged(f"rows at {offset}, where {at} was due")
        at += width * height
    if at != len(payload):
        raise Damaged("the rows do not end at the payload's end")
    gif = bytearray()
    for offset, width, height in table:
        gif += skeleton.take(skeleton.u32())
        part = skeleton.take(skeleton.u32())
        if width == 0 and height == 0:
            gif += part
        elif width == 0 or height == 0:
            raise Damaged("an image of rows without pixels")
        else:
            gif += join_lzw(payload[offset:offset + width * height], width, height, part)
    gif += skeleton.take(skeleton.u32())
    if skeleton.at != len(skeleton.data):
        raise Damaged("bytes after the skeleton's last stretch")
    return bytes(gif)


def join_lzw(rows, width, height, recipe):
    """An image's LZW data from its rows and recipe (The recipe)."""
    r = _Reader(recipe, "the recipe")
    m, flags, count = r.u8(), r.u8(), r.u32()
    if not 1 <= m <= 11 or flags & ~31 or (flags & 2 and flags & 16):
        raise Damaged(f"code size {m}, flags {flags}")
    clears = [r.u32() for _ in range(r.u32())]
    b = r.u8()
    lengths = list(r.take(r.u32())) if b == 0 else None
    last = r.u8() if flags & 4 else None
    after = r.take(r.u32())
    beyond = recipe[r.at:]
    area = width * height
    if len(beyond) != max(0, count - area):
        raise Damaged("the pixels beyond the image do not fill the recipe's end")
    order = range(height)
    if flags & 8:
        order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2))
                 for y in range(start, height, step)]
    pixels = bytearray()
    for y in order:
        pixels += rows[y * width:(y + 1) * width]
    pixels = bytes(pixels[:count]) + beyond

    clear = 1 << m
    out_bits = []

    def send(code, width_):
        out_bits.extend((code >> i) & 1 for i in range(width_))

    width_, next_, has_prev, prev, index, pending = m + 1, clear + 2, False, None, 0, 0
    table, run_codes, run_left = {}, [], 0
    pos = 0
    while True:
        while pending < len(clears) and clears[pending] == index:
            send(clear, width_)
            index, pending = index + 1, pending + 1
            width_, next_, has_prev, table, run_codes = m + 1, clear + 2, False, {}, []
        if pos == len(pixels):
            break
        code, taken = pixels[pos], 1
        if code >= clear:
            raise Damaged(f"pixel {code} for code size {m}")
        if flags & 16:
            if not run_codes:
                length = 1
                while pos + length < len(pixels) and pixels[pos + length] == code:
                    length += 1
                run_codes, run_left = [code], length - 1
            elif run_left > len(run_codes) and next_ < 4096:
                code = next_
                run_codes.append(code)
                taken = len(run_codes)
                run_left -= taken
            else:
                taken = min(run_left, len(run_codes))
                code = run_codes[taken - 1]
                run_left -= taken
            if run_left == 0:
                run_codes = []
        elif not flags & 2:
            if has_prev and next_ < 4096:
                table.setdefault((prev, code), next_)
            while pos + taken < len(pixels) and (code, pixels[pos + taken]) in table:
                code = table[(code, pixels[pos + taken])]
                taken += 1
        send(code, width_)
        index += 1
        if has_prev and next_ < 4096:
            next_ += 1
        has_prev, prev = True, code
        if next_ == 1 << width_ and width_ < 12:
            width_ += 1
        pos += taken
    if pending != len(clears):
        raise Damaged("a clear code the encoder never reaches")
    if flags & 1:
        send(clear + 1, width_)
    if bool(len(out_bits) % 8) != bool(flags & 4):
        raise Damaged("the last byte given, or not, against where the codes end")
    joined = bytearray((len(out_bits) + 7) // 8)
    for i, bit in enumerate(out_bits):
        joined[i >> 3] |= bit << (i & 7)
    if last is not None:
        joined[-1] = last
    joined += after
    data = bytearray([m])
    if b:
        lengths = [min(b, len(joined) - i) for i in range(0, len(joined), b)]
    if sum(lengths) != len(joined) or 0 in lengths:
        raise Damaged("the sub-block lengths do not add up to the data")
    at = 0
    for n in lengths:
        data += bytes([n]) + joined[at:at + n]
        at += n
    return bytes(data + b"\0")


def describe_payload(payload):
    version, comment, bmp = split_payload(payload)
    text = f"payload {len(payload)} bytes, version {version}"
    if comment is not None:
        text += f", comment of {len(comment)} bytes"
    return text + f", BMP {check_bmp(bmp)}"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def golden(blocks_dir, sources_dir):
    failures = 0
    names = sorted(os.listdir(blocks_dir))
    for name in names:
        raw = read(os.path.join(blocks_dir, name))
        capacity = raw[0] | raw[1] << 8
        m = re.fullmatch(r"(.*)_cap(\d+)", name)
        base = m.group(1) if m else name
        if m and int(m.group(2)) != capacity:
            print(f"FAIL {name}: capacity field {capacity}, name says {m.group(2)}")
            failures += 1
            continue
        if not m and capacity != BLOCK_SIZE:
            print(f"FAIL {name}: capacity field {capacity}, not {BLOCK_SIZE}")
            failures += 1
            continue
        source = base
        while not os.path.exists(os.path.join(sources_dir, source)) and "_" in source:
            source = source.rsplit("_", 1)[0]
        if base == "empty_end_code":
            source = "empty"
        path = os.path.join(sources_dir, source)
        if not os.path.exists(path):
            print(f"FAIL {name}: no source found")
            failures += 1
            continue
        want = read(path)[:capacity]
        try:
            got = decode_block(raw[2:], capacity)
        except Damaged as e:
            print(f"FAIL {name}: damaged: {e}")
            failures += 1
            continue
        if got != want:
            print(f"FAIL {name}: {len(got)} bytes differ from sources/{source}[:{capacity}]")
            failures += 1
        else:
            print(f"ok   {name}: method {raw[2] & 7}, {len(raw) - 2} -> {len(got)} bytes"
                  f" = sources/{source}" + (f"[:{capacity}]" if m else ""))
    print(f"{len(names) - failures} of {len(names)} golden blocks decode to their sources")
    return failures == 0


def main(argv):
    args = argv[1:]
    try:
        if len(args) >= 2 and args[0] in ("brv", "stream"):
            stream_out = None
            if "--stream" in args:
                i = args.index("--stream")
                stream_out = args[i + 1]
                del args[i:i + 2]
            data = read(args[1])
            stream = descramble(data) if args[0] == "brv" else data
            if stream_out:
                write(stream_out, stream)
            payload = restore_stream(stream, log=print)
            if len(args) > 2:
                write(args[2], payload)
            try:
                print(describe_payload(payload))
            except (Damaged, Unknown) as e:
                if args[0] == "brv":
                    raise
                print(f"{len(payload)} bytes, not a payload: {e}")
            return 0
        if len(args) >= 2 and args[0] == "block":
            raw = read(args[1])
            capacity = int(args[2]) if len(args) > 2 else raw[0] | raw[1] << 8
            data = decode_block(raw[2:], capacity)
            print(f"method {raw[2] & 7}, capacity {capacity}: {len(data)} bytes")
            if len(args) > 3:
                write(args[3], data)
            return 0
        if len(args) == 3 and args[0] == "golden":
            return 0 if golden(args[1], args[2]) else 1
    except Damaged as e:
        print(f"damaged: {e}")
        return 1
    except Unknown as e:
        print(f"not read: {e}")
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
