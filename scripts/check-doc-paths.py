#!/usr/bin/env python3
"""Checks that the map of the code (docs/architecture.md) and the README name only files and folders that exist,
that the map has a section for each folder of the backend and of the UI's layers, and that its links to its own
sections lead to one.

A name in backticks is read where the doc names it: a path with a slash from the repository's root or from the
folder of the section it stands in (a section headed `## backend/media` reads `probe.cpp` as
backend/media/probe.cpp), a bare file name in that folder or, failing that, anywhere in the repository.
`a.{hpp,cpp}` stands for both files, `*` for any name, and a module named without its extension (`os/process`)
for any file of that stem. A bullet that opens with a bare file name in a folder's section lists a file of that
folder. Names of what the program makes at run time (`logs/`, `runs/`, `runtime/`), of the build folder and of
placeholders (`<stem>`) are not files of the repository and are skipped. Prints each fault and fails; one line on
success.
"""
import glob
import itertools
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = sys.argv[1:] or [os.path.join(ROOT, 'docs', 'architecture.md'), os.path.join(ROOT, 'README.md')]

EXTENSIONS = ('cpp', 'hpp', 'h', 'c', 'ts', 'tsx', 'mjs', 'js', 'json', 'sh', 'py', 'css', 'md', 'cmake', 'txt',
              'mp3', 'jsonl')
# What the program writes at run time, build outputs and MIME types: not files of the repository.
NOT_REPOSITORY = ('logs/', 'runs/', 'runtime/', 'build/', 'build-', 'OUTDIR/', 'text/uri-list', 'config.json',
                  'interrupted.json', 'manifest.json', 'ui-dist', 'import-x/')
# Folders a name is also looked up from, besides the root and the section's own folder.
BASES = ('backend', 'ui', 'ui/src', 'ui/src/state', 'ui/src/state/rules', 'ui/src/views', 'tests', 'tests/e2e',
         'tests/support', 'tests/integration', 'tests/unit', 'bench', 'scripts', 'cmake')


def tracked_files():
    out = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard'], cwd=ROOT,
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if line]


def expand_braces(name):
    match = re.search(r'\{([^{}]*,[^{}]*)\}', name)
    if not match:
        return [name]
    head, tail = name[:match.start()], name[match.end():]
    return list(itertools.chain.from_iterable(expand_braces(head + part + tail) for part in match.group(1).split(',')))


def looks_like_path(token):
    if not token or ' ' in token or token.startswith(('-', '$', '/', '.', '~', '%')):
        return False
    if any(mark in token for mark in ('://', '<', '>', '=', '|', '(', ')', '"', "'", ':', ',', '@')) and '{' not in token:
        return False
    if token.startswith(NOT_REPOSITORY) or token in NOT_REPOSITORY:
        return False
    if '/' in token:
        return True
    return any(re.fullmatch(r'[\w.*+-]+\.(%s)' % '|'.join(EXTENSIONS), name) for name in expand_braces(token))


def exists(candidate):
    path = os.path.join(ROOT, candidate)
    if any(mark in candidate for mark in '*?['):
        return bool(glob.glob(path, recursive=True))
    return os.path.exists(path.rstrip('/') or path)


def found(name, section, by_basename, stems):
    bases = [section] if section else []
    bases += [''] + list(BASES)
    for base in bases:
        candidate = os.path.join(base, name) if base else name
        if exists(candidate):
            return True
        # A pattern names files anywhere under the folder: `*Model.ts` in the views.
        if any(mark in name for mark in '*?[') and exists(os.path.join(candidate and os.path.dirname(candidate), '**', os.path.basename(name))):
            return True
        # A module named by its stem: `os/process` for os/process.{hpp,cpp}.
        if not os.path.splitext(name)[1] and not name.endswith('/') and candidate in stems:
            return True
    if '/' not in name.rstrip('/') and not any(mark in name for mark in '*?['):
        return name in by_basename
    return False


# The folders that must each have a section of their own in the map ("## backend/core", "## ui/src/state/flows").
SECTIONED = ('backend/*/', 'ui/src/state/*/', 'ui/src/state/rules/*/', 'ui/src/texts/', 'ui/src/views/*/')


def folders_without_a_section(doc):
    headings = set(re.findall(r'(?m)^## (\S+)\s*$', open(doc, encoding='utf-8').read()))
    missing = []
    for pattern in SECTIONED:
        for folder in sorted(glob.glob(os.path.join(ROOT, pattern))):
            name = os.path.relpath(folder, ROOT)
            if os.path.basename(name).startswith('_') or name == 'ui/src/state/rules/__fixtures__':
                continue
            if name not in headings:
                missing.append(f'{os.path.relpath(doc, ROOT)}: {name}/ has no section ("## {name}")')
    return missing


def broken_links(doc):
    # A link to a section of the same document: the heading's anchor as the renderer makes it (lower case, marks
    # other than hyphens dropped, spaces as hyphens).
    text = open(doc, encoding='utf-8').read()
    anchors = {re.sub(r'[^\w\- ]', '', heading.strip().lower()).replace(' ', '-')
               for heading in re.findall(r'(?m)^#+ (.*)$', text)}
    return [f'{os.path.relpath(doc, ROOT)}: the link to #{link} leads to no heading'
            for link in sorted(set(re.findall(r'\]\(#([^)]+)\)', text))) if link not in anchors]


def main():
    files = tracked_files()
    by_basename = {os.path.basename(f) for f in files}
    stems = {os.path.splitext(f)[0] for f in files}
    missing = []
    if not sys.argv[1:]:
        missing += folders_without_a_section(DOCS[0])
    for doc in DOCS:
        missing += broken_links(doc)
        section = ''
        in_code = False
        for number, line in enumerate(open(doc, encoding='utf-8'), 1):
            if line.startswith('```'):
                in_code = not in_code
                continue
            if in_code:
                continue
            heading = re.match(r'#{2,3} ((?:backend|ui/src|tests|bench|scripts)(?:/\S+)?)\s*$', line)
            if heading:
                section = heading.group(1)
            elif line.startswith('## '):
                section = ''
            # A folder's list of files: a bullet opening with a file's name names a file of that folder.
            listed = re.match(r'- `([^`]+)`', line)
            if listed and section.startswith(('backend/', 'ui/src')) and looks_like_path(listed.group(1)) \
                    and '/' not in listed.group(1):
                for name in expand_braces(listed.group(1)):
                    if not glob.glob(os.path.join(ROOT, section, '**', name), recursive=True):
                        missing.append(f'{os.path.relpath(doc, ROOT)}:{number}: `{name}` is not in {section}/')
            for token in re.findall(r'`([^`]+)`', line):
                if not looks_like_path(token):
                    continue
                if not all(found(name, section, by_basename, stems) for name in expand_braces(token)):
                    missing.append(f'{os.path.relpath(doc, ROOT)}:{number}: `{token}` names no file or folder')
    for entry in missing:
        print(f'check-doc-paths: {entry}', file=sys.stderr)
    if missing:
        print('check-doc-paths: FAILED', file=sys.stderr)
        return 1
    print('check-doc-paths: every path the map of the code and the README name exists, and every folder has its section')
    return 0


if __name__ == '__main__':
    sys.exit(main())
