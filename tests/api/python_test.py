"""The Python module qex over libqex.so: pack, unpack, info and the
exception that carries the library's message."""
import os
import threading
import unittest

import qex

SOURCE = os.environ.get("QEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def sample(name):
    with open(os.path.join(SOURCE, "samples", name), "rb") as f:
        return f.read()


class ModuleTest(unittest.TestCase):
    def test_round_trip_of_every_sample(self):
        for name in sorted(n for n in os.listdir(os.path.join(SOURCE, "samples")) if n.endswith(".jpg")):
            with self.subTest(name):
                jpeg = sample(name)
                packed = qex.pack(jpeg)
                self.assertLess(len(packed), len(jpeg))
                self.assertEqual(qex.pack(jpeg, threads=1), packed)
                self.assertEqual(qex.unpack(packed), jpeg)

    def test_info_of_a_jpeg_and_a_packed_file(self):
        jpeg = sample("baseline-420.jpg")
        facts = qex.info(jpeg)
        self.assertEqual(facts["kind"], "jpeg")
        self.assertTrue(facts["works"])
        self.assertEqual(facts["frame"]["name"], "baseline (SOF0)")
        self.assertEqual(len(facts["frame"]["components"]), 3)
        self.assertEqual(len(facts["scans"]), 1)
        packed_file = qex.pack(jpeg)
        self.assertEqual(facts["packed_size"], len(packed_file))
        packed = qex.info(packed_file)
        self.assertEqual(packed["kind"], "compact")
        self.assertEqual(packed["jpeg_size"], len(jpeg))
        self.assertEqual(packed["rebuilt_size"], len(jpeg))
        self.assertEqual(len(packed["checksum"]), 16)
        self.assertEqual(packed["frame"], facts["frame"])

    def test_embedded_images_are_packed_and_told(self):
        with open(os.path.join(SOURCE, "fuzz", "seeds", "embedded_fuzz", "twice.jpg"), "rb") as f:
            jpeg = f.read()
        packed = qex.pack(jpeg)
        self.assertEqual(packed[4], 3)
        self.assertEqual(qex.unpack(packed), jpeg)
        facts = qex.info(packed)
        self.assertEqual(facts["format_version"], 3)
        self.assertEqual([image["kind"] for image in facts["embedded"]], ["Photoshop thumbnail", "EXIF thumbnail"])
        self.assertEqual(facts["embedded"][1]["packed_size"], 0)
        self.assertEqual(len(qex.info(jpeg)["embedded"]), 2)

    def test_streams_of_any_bytes(self):
        data = b"words of a stream " * 5000 + sample("baseline-420.jpg") + sample("progressive.jpg") + b"end"
        stream = qex.compress(data)
        self.assertLess(len(stream), len(data) // 2)
        self.assertEqual(qex.decompress(stream), data)
        compressor = qex.Compressor(threads=2)
        pieces = [compressor.compress(data[i:i + 1000]) for i in range(0, len(data), 1000)]
        self.assertEqual(b"".join(pieces) + compressor.flush(), stream)
        decompressor = qex.Decompressor()
        out = b"".join(decompressor.decompress(stream[i:i + 333]) for i in range(0, len(stream), 333))
        self.assertEqual(out + decompressor.flush(), data)
        with self.assertRaises(qex.Error) as caught:
            qex.decompress(stream[:-1])
        self.assertIn("cut short", str(caught.exception))
        facts = qex.info(stream + stream)
        self.assertEqual((facts["kind"], facts["streams"], facts["chunks"]), ("stream", 2, 2))
        self.assertEqual(facts["contents_size"], 2 * len(data))
        self.assertEqual((facts["jpeg_files"], facts["jpeg_repeats"]), (4, 0))
        self.assertTrue(facts["works"])
        with self.assertRaises(qex.Error) as caught:
            qex.info(stream[:-1])
        self.assertEqual(caught.exception.status, 9)
        self.assertIn("cut short inside its end mark", str(caught.exception))
        self.assertEqual((caught.exception.info["cut_short"], caught.exception.info["problem_chunk"]), (True, 0))
        self.assertEqual(caught.exception.info["problem_offset"], len(stream) - 32)

    def test_errors_carry_the_library_s_words(self):
        jpeg = sample("baseline-420.jpg")
        with self.assertRaises(qex.Error) as caught:
            qex.unpack(jpeg)
        self.assertEqual(str(caught.exception), "a JPEG file, not a packed one (qex pack packs it)")
        self.assertEqual(caught.exception.status, 7)
        with self.assertRaises(qex.Error) as caught:
            qex.pack(qex.pack(jpeg))
        self.assertIn("already a packed file", str(caught.exception))
        damaged = bytearray(qex.pack(jpeg))
        damaged[16] ^= 1
        with self.assertRaises(qex.Error) as caught:
            qex.unpack(bytes(damaged))
        self.assertIn("checksum", str(caught.exception))
        with self.assertRaises(qex.Error) as caught:
            qex.info(bytes(damaged))
        self.assertEqual(caught.exception.info["kind"], "compact")
        with self.assertRaises(qex.Error):
            qex.pack(jpeg, threads=100)

    def test_threads_at_once(self):
        files = [sample(n) for n in ("baseline-420.jpg", "progressive.jpg", "restart-444.jpg",
                                     "grey-progressive-restart.jpg")]
        alone = [qex.pack(f) for f in files]
        results = [None] * 8

        def work(i):
            results[i] = qex.unpack(qex.pack(files[i % 4], threads=2)) == files[i % 4] and \
                qex.pack(files[i % 4]) == alone[i % 4]

        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [True] * 8)

    def test_version(self):
        self.assertEqual(qex.version(), "0.1.0")


if __name__ == "__main__":
    unittest.main()
