#!/usr/bin/env python3
"""bench/experiment on its quick set: it ends with status 0, writes its charts, and its CSV has
the columns picture,class,format,bytes,psnr_db with every file of every picture measured from
the first byte to the last, the lossless ones ending on their exact picture, the compressed ones
showing nothing new before tavik's header is in. Then prefix_screens on the files it made: an
Adam7 PNG's first pass drawn as 8 x 8 blocks, an interlaced GIF's first rows repeated down over
8 rows, every format ending on the picture.

    experiment_csv_test.py <bench/experiment> <folder of the programs>
"""

import csv
import math
import os
import subprocess
import sys
import tempfile
import unittest

EXPERIMENT, BIN = sys.argv[1], sys.argv[2]
FORMATS = {"pyramid", "pyramid+tavik", "interlace", "interlace+tavik", "rows", "rows+tavik",
           "png", "png-adam7", "gif", "gif-interlaced", "jpeg-q90-progressive"}
TAVIK_HEADER = 772


RUN = {}


def setUpModule():
    RUN["dir"] = tempfile.TemporaryDirectory()
    out = RUN["dir"].name
    RUN["paths"] = {name: os.path.join(out, name) for name in
                    ("progressive.csv", "progressive.png", "experiment.png", "rate.png")}
    RUN["keep"] = os.path.join(out, "files")
    paths = RUN["paths"]
    RUN["result"] = subprocess.run(
        [EXPERIMENT, "--quick", "--bin", BIN, "--jobs", "2", "--keep", RUN["keep"],
         "--progressive-csv", paths["progressive.csv"],
         "--progressive-chart", paths["progressive.png"],
         "--chart", paths["experiment.png"],
         "--rate-chart", paths["rate.png"], "--rate-picture", "rose:"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True, check=False)
    RUN["header"], RUN["rows"] = None, []
    if os.path.exists(paths["progressive.csv"]):
        with open(paths["progressive.csv"], newline="") as f:
            RUN["header"] = next(csv.reader(f))
            f.seek(0)
            RUN["rows"] = list(csv.DictReader(f))


def tearDownModule():
    RUN["dir"].cleanup()


class QuickExperiment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result, cls.paths = RUN["result"], RUN["paths"]
        cls.header, cls.rows = RUN["header"], RUN["rows"]

    def series(self):
        result = {}
        for r in self.rows:
            result.setdefault((r["picture"], r["format"]), []).append(
                (int(r["bytes"]), math.inf if r["psnr_db"] == "inf" else float(r["psnr_db"])))
        return result

    def test_runs_and_draws(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        for name in ("progressive.png", "experiment.png", "rate.png"):
            with open(self.paths[name], "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", name)
        self.assertIn("KiB to 25 dB", self.result.stdout)
        self.assertNotIn("could not", self.result.stdout)
        self.assertNotIn("end on different pictures", self.result.stdout)

    def test_columns_and_classes(self):
        self.assertEqual(self.header, ["picture", "class", "format", "bytes", "psnr_db"])
        pictures = {(r["picture"], r["class"]) for r in self.rows}
        self.assertEqual(pictures, {("rose:", "photo"), ("netscape:", "drawing"),
                                    ("sample 160x100", "generated")})

    def test_every_file_from_first_byte_to_last(self):
        series = self.series()
        for picture in {r["picture"] for r in self.rows}:
            formats = {f for p, f in series if p == picture}
            self.assertEqual(formats, FORMATS, picture)
        for (picture, key), points in series.items():
            counts = [c for c, _ in points]
            self.assertEqual(counts, sorted(set(counts)), (picture, key))
            self.assertEqual(counts[0], 0, (picture, key))
            # Every half KiB up to the file's end (or 64 KiB).
            for c in range(512, min(counts[-1], 64 * 1024), 512):
                self.assertIn(c, counts, (picture, key))
            first, last = points[0][1], points[-1][1]
            self.assertLess(first, 60, (picture, key))
            if key == "jpeg-q90-progressive":
                self.assertTrue(25 < last < math.inf, (picture, key, last))
            else:
                self.assertEqual(last, math.inf, (picture, key))

    def test_compressed_files_show_nothing_before_the_header(self):
        series = self.series()
        for (picture, key), points in series.items():
            if not key.endswith("+tavik"):
                continue
            before = {v for c, v in points if c <= TAVIK_HEADER}
            self.assertEqual(before, {points[0][1]}, (picture, key))
            # Once the stream comes the screen changes before the file is whole.
            self.assertTrue(any(v != points[0][1] for c, v in points[:-1]), (picture, key))


SCREEN = 320 * 200 * 3


def screens(kind, path, counts):
    out = subprocess.run([os.path.join(BIN, "prefix_screens"), kind, path, *map(str, counts)],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=True).stdout
    assert len(out) == SCREEN * len(counts)
    return [out[i * SCREEN:(i + 1) * SCREEN] for i in range(len(counts))]


def pixel(screen, x, y):
    return screen[(y * 320 + x) * 3:(y * 320 + x) * 3 + 3]


class PrefixScreens(unittest.TestCase):
    """The generated picture of the quick set (160 x 100, index 02 in the kept folder)."""

    W, H = 160, 100

    @classmethod
    def setUpClass(cls):
        cls.files = RUN["keep"]

    def path(self, name):
        return os.path.join(self.files, "02-" + name)

    def area(self, screen):
        return b"".join(screen[y * 960:y * 960 + self.W * 3] for y in range(self.H))

    def test_every_format_ends_on_the_picture(self):
        finals = [self.area(screens(kind, self.path(name), [1 << 20])[0]) for kind, name in
                  (("png", "png.png"), ("png", "png-adam7.png"), ("gif", "gif.gif"),
                   ("gif", "gif-interlaced.gif"))]
        self.assertTrue(all(f == finals[0] for f in finals))
        self.assertGreater(len(set(finals[0][i:i + 3] for i in range(0, len(finals[0]), 3))), 8)
        jpeg = self.area(screens("jpeg", self.path("q90.jpg"), [1 << 20])[0])
        mse = sum((a - b) ** 2 for a, b in zip(jpeg, finals[0])) / len(jpeg)
        self.assertLess(mse, 255 ** 2 / 10 ** 2.5)  # above 25 dB
        # Nothing before the first byte; the header alone draws nothing either.
        for kind, name in (("png", "png-adam7.png"), ("gif", "gif-interlaced.gif"),
                           ("jpeg", "q90.jpg")):
            empty = screens(kind, self.path(name), [0, 20])
            self.assertEqual(empty[0], bytes(SCREEN), name)
            self.assertEqual(empty[1], bytes(SCREEN), name)

    def first_drawn(self, kind, name, test):
        """The screens of every prefix up to the file's end that `test` is asked about: the
        first one with something drawn and everything drawn in order."""
        size = os.path.getsize(self.path(name))
        counts = list(range(0, size + 1, 16))
        for count, screen in zip(counts, screens(kind, self.path(name), counts)):
            if screen != bytes(SCREEN):
                test(screen)
                return count
        self.fail(f"{name}: nothing drawn")

    def test_adam7_first_pass_fills_blocks_of_8_by_8(self):
        def test(screen):
            for by in range(0, self.H, 8):
                for bx in range(0, self.W, 8):
                    corner = pixel(screen, bx, by)
                    block = {pixel(screen, x, y) for x in range(bx, min(bx + 8, self.W))
                             for y in range(by, min(by + 8, self.H))}
                    self.assertEqual(block, {corner}, (bx, by))
        self.first_drawn("png", "png-adam7.png", test)

    def test_interlaced_gif_repeats_its_first_rows_over_8(self):
        def test(screen):
            drawn = [y for y in range(self.H) if self.row(screen, y) != bytes(self.W * 3)]
            self.assertTrue(drawn)
            self.assertEqual(drawn[0], 0)
            for y in drawn:
                self.assertEqual(self.row(screen, y), self.row(screen, y - y % 8), y)
        self.first_drawn("gif", "gif-interlaced.gif", test)

    def test_plain_png_draws_top_down(self):
        def test(screen):
            drawn = [y for y in range(self.H) if self.row(screen, y) != bytes(self.W * 3)]
            self.assertEqual(drawn, list(range(len(drawn))))
            self.assertLess(len(drawn), self.H)
        self.first_drawn("png", "png.png", test)

    def row(self, screen, y):
        return screen[y * 960:y * 960 + self.W * 3]


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
