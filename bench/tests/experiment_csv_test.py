#!/usr/bin/env python3
"""bench/experiment on its quick set: it ends with status 0, writes its charts, and its CSV has
the columns picture,class,format,bytes,psnr_db with every file of every picture measured from
the first byte to the last, the lossless ones ending on their exact picture, the compressed ones
showing nothing new before tavik's header is in.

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


class QuickExperiment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        out = cls.dir.name
        cls.paths = {name: os.path.join(out, name) for name in
                     ("progressive.csv", "progressive.png", "experiment.png", "rate.png")}
        cls.result = subprocess.run(
            [EXPERIMENT, "--quick", "--bin", BIN, "--jobs", "2",
             "--progressive-csv", cls.paths["progressive.csv"],
             "--progressive-chart", cls.paths["progressive.png"],
             "--chart", cls.paths["experiment.png"],
             "--rate-chart", cls.paths["rate.png"], "--rate-picture", "rose:"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, check=False)
        cls.rows = []
        if os.path.exists(cls.paths["progressive.csv"]):
            with open(cls.paths["progressive.csv"], newline="") as f:
                cls.header = next(csv.reader(f))
                f.seek(0)
                cls.rows = list(csv.DictReader(f))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
