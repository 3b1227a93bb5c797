"""The layering check against small source trees: it passes a tree whose
arrows point down and fails, naming the include, on an upward or sideways
arrow, a cycle, a folder in no layer and a Qt module a layer may not use."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers")


def check(files):
    with tempfile.TemporaryDirectory() as src:
        for path, text in files.items():
            os.makedirs(os.path.join(src, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(src, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr


BASE = {
    "core/grid/Grid.h": "#include <QString>\n",
    "core/journal/Journal.h": '#include "core/grid/Grid.h"\n',
    "engine/browser/Browser.h": '#include "core/grid/Grid.h"\n#include <QWebEngineView>\n',
    "window/Window.h": '#include "engine/browser/Browser.h"\n#include "controls/Bar.h"\n',
    "window/controls/Bar.h": "#include <QWidget>\n",
    "cli/Run.cpp": '#include "engine/browser/Browser.h"\n',
    "gleanwell/main.cpp": '#include "window/Window.h"\n#include "cli/Run.cpp"\n',
}


class CheckLayers(unittest.TestCase):
    def test_downward_tree_passes_and_prints_its_graph(self):
        rc, out, err = check(BASE)
        self.assertEqual(rc, 0, err)
        self.assertIn("core/journal", out)
        self.assertRegex(out, r"window +-> engine/browser, window/controls")

    def test_faults_fail_naming_the_include(self):
        cases = {
            "upward": ({"core/grid/Grid.h": '#include "engine/browser/Browser.h"\n'},
                       'points up: src/core/grid/Grid.h includes "engine/browser/Browser.h"'),
            "sideways": ({"cli/Run.cpp": '#include "window/Window.h"\n'}, "cli -> window points sideways"),
            "cycle": ({"core/grid/Grid.h": '#include "core/journal/Journal.h"\n'},
                      "include cycle between core/grid, core/journal"),
            "cycle through a bare name": ({"window/controls/Bar.h": '#include "../Window.h"\n'},
                                          "include cycle between window, window/controls"),
            "no layer": ({"misc/Thing.h": "\n"}, "src/misc/ belongs to no layer"),
            "widgets in the core": ({"core/grid/Grid.h": "#include <QWidget>\n"}, "(QtWidgets); core may use QtCore"),
        }
        for name, (change, expected) in cases.items():
            with self.subTest(name):
                rc, _, err = check({**BASE, **change})
                self.assertEqual(rc, 1)
                self.assertIn(expected, err)


if __name__ == "__main__":
    unittest.main()
