#!/usr/bin/env python3
"""Holds docs/format.md to the programs: the reference decoder, written from
the document alone, must read what brevia and plica write and must accept and
refuse what plica's restore accepts and refuses.

    check_format.py --brevia BREVIA --plica PLICA --golden DIR [--corpus DIR]

1. Every pinned block of DIR/blocks decodes to its source in DIR/sources.
2. plica's packed stream of a made input of compressible and random bytes
   (compressed and stored frames, a last block of one byte) restores to it.
3. Made blocks and streams (frame checks, blocks that reach plica's capacity
   of 63000 before their end, cut blocks, the gamma code's longest forms,
   symbols no writer makes) and cut or bit-flipped pinned blocks: the
   reference decoder and plica's restore give the same answer and bytes.
4. With the corpus: brevia packs a few of its GIFs, plain and with --best; the
   reference decoder reads each .brv, its payload equals what plica restores
   from the stream and its version, comment and image size those of the GIF.
5. With the corpus: brevia --max packs a few of its GIFs; from the payload
   plica restores (the reference decoder reads no method 3), the reference
   decoder puts together the very GIF file.
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_decoder as ref  # noqa: E402

ACCESS_WORD = "lumen"
CORPUS_RUNS = [  # methods 6 and 7, frozen models, versions 87 and 89, a comment
    ([], ["classic-wine-320x200-256c-nodither-87a.gif", "pillow-hopper.gif"]),
    (["--best"], ["wuffs-hibiscus.primitive.gif", "pillow-hopper.gif"]),
]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text)


# A small writer of methods 4 to 7 that makes the test blocks: the document's
# coding rules run forwards, with the reference decoder's models.


class EncodingModel(ref.Model):
    def encode(self, symbol, bits):
        t = self.symbols.index(symbol)
        a, s = 0, self.total  # the frozen code is the same walk over the final counts
        while self.counts[a] < s:
            k, low = self._divide(a, s)
            if t >= k:
                bits.append(1)
                a, s = k, s - low
            else:
                bits.append(0)
                s = low
        if not self.frozen:
            c = self.coded
            self.coded += 1
            if c < self.limit:
                self._update(t)
            elif c == self.limit:
                self._freeze()


class Writer:
    def __init__(self, method):
        self.method = method
        self.bits = []
        self.put(method, 3)
        self.ranks = ref.RankList()
        self.m1, self.m2, self.m3 = EncodingModel(3000), EncodingModel(5000), EncodingModel(3000)

    def put(self, value, width):
        self.bits += [(value >> i) & 1 for i in range(width)]

    def gamma(self, v):
        if v == 0:
            self.bits.append(1)
            return
        k = (v + 1).bit_length() - 1
        self.bits += [0] * k + [1]
        self.put(v + 1 - (1 << k), k)

    def _symbol45(self, s):
        self.bits.append(1)
        if self.method == 5:
            r = self.ranks.symbols.index(s)
            self.ranks.take(r)
            s = r
        self.gamma(s)

    def literal(self, byte):
        if self.method <= 5:
            self.bits.append(0)
            self.put(byte, 8)
        else:
            self.m1.encode(255, self.bits)
            if self.method == 7:
                self.m3.encode(byte, self.bits)
            else:
                self.put(byte, 8)

    def match(self, length, distance):
        if self.method <= 5:
            self._symbol45(length - 2)
            if length > 2:
                self.gamma(distance >> 8)
        else:
            self.m1.encode(length - 2, self.bits)
            if length > 2:
                self.m2.encode(distance >> 8, self.bits)
        self.put(distance & 255, 8)

    def end(self):
        if self.method <= 5:
            self._symbol45(256)
        else:
            self.m1.encode(256, self.bits)
        return self

    def fill(self, n):
        """A literal, then matches at distance 1 up to n bytes."""
        self.literal(97)
        p = 1
        while p < n:
            step = min(256, n - p)
            if step < 3:
                self.literal(98)
                p += 1
            else:
                self.match(step, 1)
                p += step
        return self

    def block(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            out[i >> 3] |= b << (i & 7)
        return bytes(out)


def frame(block):
    return len(block).to_bytes(2, "little") + block


class Plica:
    def __init__(self, path, work):
        self.path, self.work = path, work

    def run(self, mode, source, target, work=None):
        work = work or self.work
        subprocess.run([self.path, ACCESS_WORD, mode, source, target], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(work, "results.dat"), "rb") as f:
            return f.read().decode().strip()

    def restore(self, stream, work=None):
        """plica's answer ("0" or "3") and what it restored."""
        work = work or self.work
        source, target = os.path.join(work, "in"), os.path.join(work, "out")
        ref.write(source, stream)
        if os.path.exists(target):
            os.remove(target)
        answer = self.run("x", source, target, work)
        return answer, ref.read(target) if answer == "0" else None


def reference_restore(stream):
    try:
        return "0", ref.restore_stream(stream)
    except ref.Damaged:
        return "3", None


_local = threading.local()


def compare(plica, name, stream):
    if not hasattr(_local, "work"):
        _local.work = tempfile.mkdtemp(dir=plica.work)
    want, got = plica.restore(stream, _local.work), reference_restore(stream)
    if want != got:
        fail(f"{name}: plica answers {want[0]} with {len(want[1] or b'')} bytes, "
             f"the reference decoder {got[0]} with {len(got[1] or b'')} bytes")
    return want[0]


def check_golden(golden):
    print("== the pinned blocks")
    if not ref.golden(os.path.join(golden, "blocks"), os.path.join(golden, "sources")):
        fail("a pinned block does not decode to its source")


def check_packing(plica, golden, work):
    print("== plica's frames of a made input")
    text = ref.read(os.path.join(golden, "sources", "text14000"))
    rng = random.Random(16)
    noise = bytes(rng.randrange(256) for _ in range(63000))
    # blocks of text (compressed), of noise (stored), of both, and one byte
    data = (text * 5)[:63000] + noise + (text * 4)[:40000] + noise[:23000] + b"x"
    source, target = os.path.join(work, "made"), os.path.join(work, "made.stream")
    ref.write(source, data)
    for mode in ("i", "b"):
        if plica.run(mode, source, target) != "0":
            fail(f"plica {mode} does not pack the made input")
            continue
        kinds = []
        restored = ref.restore_stream(ref.read(target), log=kinds.append)
        print(f"mode {mode}: " + "; ".join(k.split(", ", 1)[1] for k in kinds))
        if restored != data:
            fail(f"mode {mode}: the made input does not restore")
        if not any("stored" in k for k in kinds) or not any("method" in k for k in kinds):
            fail(f"mode {mode}: wanted both stored and compressed frames")


def made_cases():
    """(name, stream) pairs that probe the document's rules."""
    good = Writer(4)
    for byte in b"hello ":
        good.literal(byte)
    good.match(6, 6)
    block = good.end().block()
    yield "a sound method 4 frame", frame(block)
    yield "an empty stream", b""
    yield "a frame of L = 0", b"\0\0" + frame(block)
    yield "a frame of L = 63002", (63002).to_bytes(2, "little") + bytes(63002)
    yield "a stored frame of L = 63001", frame(b"\0" + bytes(range(256)) * 246 + bytes(24))
    yield "a stored frame of L = 1", frame(b"\0")
    yield "a stream cut inside a length field", frame(block) + b"\x05"
    yield "a stream cut inside a frame", frame(block)[:-1]
    yield "first byte 08", frame(b"\x08" + block[1:])
    yield "method 1", frame(bytes([block[0] & ~7 | 1]) + block[1:])
    yield "a compressed frame of L = 63001", frame(block + bytes(63001 - len(block)))
    yield "a compressed frame of L = 63000", frame(block + bytes(63000 - len(block)))
    yield "a block that decodes to nothing", frame(Writer(7).end().block())
    for method in (4, 5, 6, 7):
        yield f"method {method}: a match at distance 0", frame(_match_then_end(method, 10, 3, 0))
        yield f"method {method}: a match from before the block", frame(
            _match_then_end(method, 10, 3, 11))
        for before in (62990, 62999, 63000):
            for tail in ("literals", "match", "bad match", "end"):
                w = Writer(method).fill(before)
                if tail == "literals":
                    for i in range(20):
                        w.literal(i)
                elif tail == "match":
                    w.match(30, 5)
                    w.literal(1)
                elif tail == "bad match":
                    w.literal(7)
                    w.match(30, 0)
                w.end()
                blk = w.block()
                for cut in (-3, -1, 0, 2):
                    b = blk[:len(blk) + cut] if cut < 0 else blk + bytes(cut)
                    yield f"method {method}: {before} bytes, then {tail}, cut {cut}", frame(b)
    for method in (4, 5):
        # the gamma code at k = 8 with no 1 where it should stand, for a high
        # byte (257: keeps 1) and for a length (510: damaged in method 4; a
        # rank above 256 reads as rank 0 in method 5)
        w = Writer(method)
        for byte in b"abc":
            w.literal(byte)
        w._symbol45(1)
        w.bits += [0] * 9
        w.put(1, 8)
        w.put(2, 8)
        yield f"method {method}: a high byte of 257", frame(w.end().block())
        w = Writer(method)
        for byte in b"abc":
            w.literal(byte)
        w.bits += [1] + [0] * 9
        w.put(255, 8)
        w.put(2, 8)
        yield f"method {method}: a length value of 510", frame(w.end().block())
        for value in (256, 257):
            w = Writer(method)
            for byte in b"abc":
                w.literal(byte)
            w.bits.append(1)
            w.gamma(value)
            w.gamma(0)
            w.put(1, 8)
            yield f"method {method}: a length value of {value}", frame(w.end().block())
    for method in (6, 7):
        w = Writer(method)
        for byte in b"abcdefgh":
            w.literal(byte)
        w.m1.encode(3, w.bits)
        w.m2.encode(256, w.bits)
        w.put(4, 8)
        yield f"method {method}: a model 2 symbol of 256", frame(w.end().block())
    w = Writer(7)
    w.literal(5)
    w.m1.encode(255, w.bits)
    w.m3.encode(256, w.bits)
    yield "method 7: a model 3 symbol of 256", frame(w.end().block())


def _match_then_end(method, literals, length, distance):
    w = Writer(method)
    for i in range(literals):
        w.literal(i)
    w.match(length, distance)
    return w.end().block()


def mutated_cases(golden, count):
    rng = random.Random(1)
    blocks_dir = os.path.join(golden, "blocks")
    blocks = [ref.read(os.path.join(blocks_dir, n))[2:] for n in sorted(os.listdir(blocks_dir))]
    blocks = [b for b in blocks if len(b) < 1000]
    for i in range(count):
        b = bytearray(rng.choice(blocks))
        if i % 2 and len(b) > 1:
            b = b[:rng.randrange(1, len(b))]
        else:
            for _ in range(rng.randrange(1, 4)):
                bit = rng.randrange(len(b) * 8)
                b[bit >> 3] ^= 1 << (bit & 7)
        yield f"mutated pinned block {i}", frame(bytes(b))


def check_against_plica(plica, golden):
    print("== made and mutated streams against plica's restore")
    answers = {}
    cases = list(made_cases()) + list(mutated_cases(golden, 120))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for answer in pool.map(lambda case: compare(plica, *case), cases):
            answers[answer] = answers.get(answer, 0) + 1
    print(f"{len(cases)} streams compared: plica restored {answers.get('0', 0)} of them "
          f"and refused {answers.get('3', 0)}")
    if not answers.get("0") or not answers.get("3"):
        fail("wanted both restored and refused streams")


def made_bmp(width, height, colours):
    """A BMP as the document lays it out, of the indices (x + y) mod colours."""
    row = (width + 3) // 4 * 4
    offset = 54 + 4 * colours
    size = offset + height * row
    header = b"BM" + b"".join(v.to_bytes(n, "little") for v, n in (
        (size, 4), (0, 4), (offset, 4), (40, 4), (width, 4), (height, 4), (1, 2), (8, 2),
        (0, 4), (size - offset, 4), (0, 4), (0, 4), (colours, 4), (colours, 4)))
    palette = b"".join(bytes([i * 40 % 256, i * 90 % 256, 255 - i, 0]) for i in range(colours))
    rows = b"".join(bytes((x + y) % colours for x in range(width)) + bytes(row - width)
                    for y in reversed(range(height)))
    return header + palette + rows


def check_payloads(brevia, plica, work):
    print("== made payloads restored by brevia")
    bmp = made_bmp(3, 2, 2)
    ref.check_bmp(bmp)
    cases = [  # name, payload, the restored GIF's version and comment (None: refused)
        ("v87", b"\x57" + bmp, (87, None)),
        ("v89-empty", b"\x59\0" + bmp, (89, None)),
        ("v89-abc", b"\x59abc\0" + bmp, (89, b"abc")),
        ("v89-9999", b"\x59" + b"c" * 9999 + b"\0" + bmp, (89, b"c" * 9999)),
        ("v89-10000", b"\x59" + b"c" * 10000 + bmp, (89, b"c" * 10000)),
        ("v89-10000-zero", b"\x59" + b"c" * 10000 + b"\0" + bmp, None),
        ("v89-no-zero", b"\x59" + b"c" * 50, None),
        ("v90", b"\x5a" + bmp, (87, None)),
        ("v100", b"\x64" + bmp, None),
        ("empty", b"", None),
    ]
    folder = os.path.join(work, "payloads")
    os.mkdir(folder)
    for name, payload, _ in cases:
        source, stream = os.path.join(folder, name + ".payload"), os.path.join(folder, "s")
        ref.write(source, payload)
        if plica.run("i", source, stream, folder) != "0":
            fail(f"payload {name}: plica does not pack it")
        ref.write(os.path.join(folder, name + ".brv"), ref.scramble(ref.read(stream)))
    env = dict(os.environ, NO_COLOR="1", BREVIA=os.path.dirname(plica.path))
    subprocess.run([brevia] + [name + ".brv" for name, _, _ in cases], cwd=folder, env=env,
                   input=b"a", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name, payload, want in cases:
        gif = os.path.join(folder, name + ".gif")
        try:
            version, comment, bmp_part = ref.split_payload(payload)
            ref.check_bmp(bmp_part)
            read = (87 if version != 89 else 89, comment or None)
        except (ref.Damaged, ref.Unknown):
            read = None
        got = None
        if os.path.exists(gif):
            facts = gif_facts(ref.read(gif))
            got = (facts[0], facts[1])
        if not (want == read == got):
            fail(f"payload {name}: expected {str(want):.40}, the reference decoder reads "
                 f"{str(read):.40}, brevia restores {str(got):.40}")
        else:
            print(f"ok   payload {name}: " + ("refused" if want is None else
                                              f"GIF version {want[0]}, comment of "
                                              f"{len(want[1] or b'')} bytes"))


def gif_facts(gif):
    """(version as a number, first comment, first image's width and height)."""
    pos = 13 + (3 * (2 << (gif[10] & 7)) if gif[10] & 0x80 else 0)
    comment = size = None
    while pos < len(gif) and gif[pos] in (0x21, 0x2C):
        if gif[pos] == 0x21:
            label, pos = gif[pos + 1], pos + 2
        else:
            if size is None:
                size = (int.from_bytes(gif[pos + 5:pos + 7], "little"),
                        int.from_bytes(gif[pos + 7:pos + 9], "little"))
            flags, pos, label = gif[pos + 9], pos + 11, None
            pos += 3 * (2 << (flags & 7)) if flags & 0x80 else 0
        data = b""
        while gif[pos]:
            data += gif[pos + 1:pos + 1 + gif[pos]]
            pos += 1 + gif[pos]
        pos += 1
        if label == 0xFE and comment is None:
            comment = data
    return (int(gif[3:5]), comment) + size


def check_corpus(brevia, plica, corpus, work):
    print(f"== brevia's packed files of corpus GIFs from {corpus}")
    env = dict(os.environ, NO_COLOR="1", BREVIA=os.path.dirname(os.path.abspath(plica.path)))
    for option, files in CORPUS_RUNS:
        folder = os.path.join(work, "best" if option else "plain")
        os.mkdir(folder)
        names = [os.path.join(corpus, n) for n in files]
        subprocess.run([brevia] + option + names, cwd=folder, env=env, input=b"a",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in files:
            label = " ".join(option + [name])
            packed = os.path.join(folder, name[:-4] + ".brv")
            if not os.path.exists(packed):
                fail(f"{label}: brevia made no packed file")
                continue
            stream = ref.descramble(ref.read(packed))
            kinds = []
            try:
                payload = ref.restore_stream(stream, log=kinds.append)
                version, comment, bmp = ref.split_payload(payload)
                summary = ref.check_bmp(bmp)
            except (ref.Damaged, ref.Unknown) as e:
                fail(f"{label}: the reference decoder: {e}")
                continue
            answer, restored = plica.restore(stream)
            if answer != "0" or restored != payload:
                fail(f"{label}: plica restores other bytes than the reference decoder")
            gif = gif_facts(ref.read(os.path.join(corpus, name)))
            want_comment = (gif[1] or b"").split(b"\0")[0][:9999] if gif[0] == 89 else None
            width = int.from_bytes(bmp[18:22], "little")
            height = int.from_bytes(bmp[22:26], "little")
            if (version, comment, width, height) != (gif[0], want_comment, gif[2], gif[3]):
                fail(f"{label}: version {version}, comment {comment!r:.40}, {width}x{height}; "
                     f"the GIF has {gif[0]}, {want_comment!r:.40}, {gif[2]}x{gif[3]}")
            methods = sorted({k.split(", ")[1] for k in kinds})
            print(f"ok   {label}: {len(kinds)} frames ({', '.join(methods)}), version {version}, "
                  f"BMP {summary}, the same bytes as plica's restore")


# brevia --max of these, put together by the reference decoder: an animation
# with transparency, interlaced rows, a deferred clear, single-pixel codes,
# runs coded as Pillow's encoder does, a transparent still, four frames.
WHOLE_GIF_FILES = [
    "pillow-star.gif",
    "classic-lamp-640x480-gray256-il-89a.gif",
    "classic-boathouse-640x480-256c-fs-87a-deferredclear.gif",
    "classic-cat-480x640-256c-fs-89a-uncompressedlzw.gif",
    "pillow-text_mono.gif",
    "pillow-transparent.gif",
    "wuffs-animated-red-blue.gif",
]


def check_whole_gif(brevia, plica, corpus, work):
    print(f"== brevia --max of corpus GIFs from {corpus}: the whole-GIF payload")
    env = dict(os.environ, NO_COLOR="1", BREVIA=os.path.dirname(os.path.abspath(plica.path)))
    folder = os.path.join(work, "max")
    os.mkdir(folder)
    subprocess.run([brevia, "--max"] + [os.path.join(corpus, n) for n in WHOLE_GIF_FILES],
                   cwd=folder, env=env, input=b"a", stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    for name in WHOLE_GIF_FILES:
        packed = os.path.join(folder, name[:-4] + ".brv")
        if not os.path.exists(packed):
            fail(f"--max {name}: brevia made no packed file")
            continue
        # Method 3 is not read here: plica restores the stream.
        answer, payload = plica.restore(ref.descramble(ref.read(packed)))
        if answer != "0":
            fail(f"--max {name}: plica answers {answer}")
            continue
        try:
            gif = ref.join_whole_gif(payload)
        except (ref.Damaged, ref.Unknown) as e:
            fail(f"--max {name}: the reference decoder: {e}")
            continue
        if gif != ref.read(os.path.join(corpus, name)):
            fail(f"--max {name}: the reference decoder puts together another file")
            continue
        images = int.from_bytes(payload[1:5], "little")
        rows = sum(1 for i in range(images) if payload[9 + 12 * i:13 + 12 * i] != b"\0" * 4)
        print(f"ok   --max {name}: {len(payload)} bytes of payload, {rows} of {images} images "
              f"as rows, the very GIF put together again")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brevia", required=True)
    parser.add_argument("--plica", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--corpus", action="append", default=[])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="format-check-") as work:
        plica = Plica(os.path.abspath(args.plica), work)
        check_golden(args.golden)
        check_packing(plica, args.golden, work)
        check_against_plica(plica, args.golden)
        check_payloads(os.path.abspath(args.brevia), plica, work)
        corpus = next((c for c in args.corpus if os.path.isdir(c)), None)
        if corpus:
            check_corpus(os.path.abspath(args.brevia), plica, corpus, work)
            check_whole_gif(os.path.abspath(args.brevia), plica, corpus, work)
        else:
            print("== no corpus at " + " or ".join(args.corpus) +
                  ": the check of brevia's packed files of corpus GIFs did not run")
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
