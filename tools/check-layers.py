#!/usr/bin/env python3
"""The layer check: every #include "folder/..." of the program's code names its own folder or one below it.

The folders are layers, lowest first (ARCHITECTURE.md, Layout). A lower layer that must call an upper one
declares the interface it needs in its own folder; it never includes the upper folder. Prints each include
that runs up as "file:line: includes folder/... (layer above folder)" and fails when there is one.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository that holds this script)
"""
import os
import re
import sys

ORDER = ['platform', 'support', 'ftp', 'access', 'items', 'tasks', 'document', 'locations', 'quicklook', 'ui',
         'display', 'viewer', 'browser', 'remote', 'app']
RANK = {folder: i for i, folder in enumerate(ORDER)}
INCLUDE = re.compile(r'\s*#\s*include\s+[<"]([A-Za-z_]+)/')


def upward_includes(root):
    found = []
    for folder in ORDER:
        top = os.path.join(root, folder)
        for where, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(where, name)
                with open(path, encoding='utf-8', errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and RANK.get(match.group(1), -1) > RANK[folder]:
                            found.append((os.path.relpath(path, root), number, match.group(1), folder))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = upward_includes(root)
    for path, number, included, folder in found:
        print(f'{path}:{number}: includes {included}/, a layer above {folder}/')
    print(f'{len(found)} includes run up the layers')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
