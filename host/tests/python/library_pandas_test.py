"""A library written by a qel job, read with Python's sqlite3 and pandas.

Usage: library_pandas_test.py QEL_EXECUTABLE
"""
import math
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import pandas

QEL = None


class LibraryFromOtherPrograms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        csv = os.path.join(d, "terms.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("Term,Freq,Note\ncat,3,small\nécole,12,\nend,,last\n")
        cls.lib = os.path.join(d, "lib.db")
        job = os.path.join(d, "job.qel")
        with open(job, "w", encoding="utf-8") as f:
            f.write(
                f'libname r "{cls.lib}";\n'
                f'proc import file="{csv}" out=r.terms; run;\n'
                "proc sort data=r.terms out=r.sorted; by descending freq; run;\n"
            )
        run = subprocess.run([QEL, "run", job], capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError(f"qel failed: {run.stdout}{run.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_sqlite3_sees_names_and_types(self):
        con = sqlite3.connect(self.lib)
        try:
            cur = con.execute("select Term, Freq from TERMS")
            self.assertEqual([c[0] for c in cur.description], ["Term", "Freq"])
            self.assertEqual(cur.fetchall(), [("cat", 3.0), ("école", 12.0), ("end", None)])
            # names are not case sensitive, numbers are REAL
            rows = con.execute("select term, typeof(FREQ) from sorted").fetchall()
            self.assertEqual(rows, [("école", "real"), ("cat", "real"), ("end", "null")])
        finally:
            con.close()

    def test_pandas_reads_the_data_sets(self):
        con = sqlite3.connect(self.lib)
        try:
            df = pandas.read_sql("select * from TERMS", con)
        finally:
            con.close()
        self.assertEqual(list(df.columns), ["Term", "Freq", "Note"])
        self.assertEqual(str(df["Freq"].dtype), "float64")
        self.assertEqual(list(df["Term"]), ["cat", "école", "end"])
        self.assertEqual(list(df["Freq"][:2]), [3.0, 12.0])
        self.assertTrue(math.isnan(df["Freq"][2]))
        # an empty character value is stored as an empty text, not NULL
        self.assertEqual(list(df["Note"]), ["small", "", "last"])


if __name__ == "__main__":
    QEL = sys.argv.pop(1)
    unittest.main(verbosity=2)
