#!/usr/bin/env python3
"""The layer check fails on an include that runs up, naming file and line, and passes includes that run
sideways within a folder or down to a lower one."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'tools', 'check-layers.py')


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class checkLayersTest(unittest.TestCase):
    def test_an_upward_include_fails_with_file_and_line(self):
        code, out = run({
            'ui/view.h': '#pragma once\n#include <QWidget>\n#include "viewer/viewerController.h"\n',
            'viewer/viewerController.h': '#pragma once\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('ui/view.h:3: includes viewer/', out)
        self.assertIn('1 includes run up the layers', out)

    def test_includes_within_a_folder_and_downward_pass(self):
        code, out = run({
            'viewer/a.cpp': '#include "viewer/a.h"\n#include "ui/view.h"\n#include "platform/Clock.h"\n',
            'viewer/a.h': '#pragma once\n',
            'ui/view.h': '#pragma once\n#include "document/page.h"\n',
            'document/imaging/decoder.cpp': '#include "document/page.h"\n#include "items/item.h"\n',
            'app/main.cpp': '#include "viewer/a.h"\n#include "remote/remote.h"\n',
        })
        self.assertEqual(code, 0, out)
        self.assertIn('0 includes run up the layers', out)

    def test_a_sub_folder_counts_as_its_top_folder(self):
        code, out = run({'document/imaging/decoder.cpp': '// a page\n#include "display/pageView.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn('document/imaging/decoder.cpp:2: includes display/', out)


if __name__ == '__main__':
    unittest.main()
