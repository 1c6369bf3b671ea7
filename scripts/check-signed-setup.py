#!/usr/bin/env python3
"""Checks a signed setup file against the unsigned one it was signed from.

    scripts/check-signed-setup.py --signed FILE --unsigned FILE --ca CA.pem
        --unpack SETUP-UNPACK --pack SETUP-PACK [--password-file PATH] [--work DIR]

- osslsigncode verifies the signature with the CA given as trusted, finds the product's
  name as its description, and fails it without that CA and once a byte of the archive is
  changed;
- setup-unpack tests every entry of the signed file;
- removing the signature (osslsigncode remove-signature) gives back the unsigned file's
  bytes, but for the two things signing changes on the way: the PE checksum, which signing
  sets and removing sets anew, and the zero bytes that align the certificate table to 8
  bytes, which removing leaves in place;
- a certificate table padded after signing with a well-formed stored entry QZPX.EXE still
  verifies (the signature does not cover the table), and setup-unpack lists and tests
  exactly the entries of the signed file.

Exits 0 when everything holds, 1 with a line per failed check otherwise.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# PE layout (Microsoft's PE format): the signature's offset at 0x3C; behind the signature
# the 20-byte COFF header, then the optional header with the checksum at +64 and the data
# directories at +96 (PE32) or +112 (PE32+); directory 4, the certificate table, holds a
# file offset and a size.
CHECKSUM_AT = 64
DIRECTORIES_AT = {0x10B: 96, 0x20B: 112}


def optional_header(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('no PE signature')
    return pe + 24


def certificate_entry_at(data):
    optional = optional_header(data)
    magic = struct.unpack_from('<H', data, optional)[0]
    return optional + DIRECTORIES_AT[magic] + 4 * 8


def certificate_table(data):
    return struct.unpack_from('<II', data, certificate_entry_at(data))


def without_checksum(data):
    at = optional_header(data) + CHECKSUM_AT
    return data[:at] + b'\0\0\0\0' + data[at + 4:]


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **options)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        print(('ok      ' if condition else 'FAILED  ') + what)
        if not condition:
            self.failures.append(what)


def verify(path, ca):
    command = ['osslsigncode', 'verify', '-in', path]
    if ca is not None:
        command[2:2] = ['-CAfile', ca]
    return run(command)


def verifies(path, ca):
    return verify(path, ca).returncode == 0


def planted_blocks(pack, work):
    """A stored QZPX.EXE and an end block, as they stand behind a main header."""
    source = os.path.join(work, 'planted')
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, 'QZPX.EXE'), 'wb') as file:
        file.write(b'a program planted in the certificate table')
    archive = os.path.join(work, 'planted.rar')
    result = run([pack, '--quiet', '--force', '--store', '-o', archive, source])
    if result.returncode != 0:
        raise RuntimeError('setup-pack failed: ' + result.stdout)
    with open(archive, 'rb') as file:
        return file.read()[7 + 13:]  # without the marker block and the main header


def pad_certificate_table(signed, padding):
    """The signed file with padding added to its one WIN_CERTIFICATE, as after signing."""
    offset, size = certificate_table(signed)
    if offset + size != len(signed):
        raise ValueError('the certificate table is not at the end of the file')
    padding += b'\0' * (-len(padding) % 8)
    data = bytearray(signed + padding)
    struct.pack_into('<I', data, certificate_entry_at(data) + 4, size + len(padding))
    length = struct.unpack_from('<I', data, offset)[0]
    struct.pack_into('<I', data, offset, length + len(padding))  # dwLength
    return bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--signed', required=True)
    parser.add_argument('--unsigned', required=True)
    parser.add_argument('--ca', required=True)
    parser.add_argument('--unpack', required=True)
    parser.add_argument('--pack', required=True)
    parser.add_argument('--password-file')
    parser.add_argument('--work')
    arguments = parser.parse_args()
    password = ['--password-file', arguments.password_file] if arguments.password_file else []
    work = arguments.work or tempfile.mkdtemp(prefix='check-signed-setup.')
    shutil.rmtree(work, ignore_errors=True)  # osslsigncode writes no file that exists
    os.makedirs(work)
    checks = Checks()
    with open(arguments.signed, 'rb') as file:
        signed = file.read()
    with open(arguments.unsigned, 'rb') as file:
        unsigned = file.read()

    verified = verify(arguments.signed, arguments.ca)
    checks.expect(verified.returncode == 0, 'the signature verifies with the CA trusted')
    checks.expect('description: qz polaxenor\n' in verified.stdout.lower(),
                  'the signature describes the file as QZ Polaxenor')
    checks.expect(not verifies(arguments.signed, None), 'the signature fails without the CA trusted')
    tampered = bytearray(signed)
    tampered[len(unsigned) - 20] ^= 0x01  # in the archive's last block
    tampered_path = os.path.join(work, 'tampered.exe')
    with open(tampered_path, 'wb') as file:
        file.write(tampered)
    checks.expect(not verifies(tampered_path, arguments.ca), 'a changed byte of the archive fails it')

    tested = run([arguments.unpack, 'test', arguments.signed] + password)
    checks.expect(tested.returncode == 0, 'setup-unpack tests every entry of the signed file')

    removed_path = os.path.join(work, 'removed.exe')
    result = run(['osslsigncode', 'remove-signature', '-in', arguments.signed, '-out', removed_path])
    checks.expect(result.returncode == 0, 'osslsigncode removes the signature')
    if result.returncode == 0:
        with open(removed_path, 'rb') as file:
            removed = file.read()
        checks.expect(certificate_table(removed) == (0, 0), 'no certificate table is left')
        checks.expect(without_checksum(removed[:len(unsigned)]) == without_checksum(unsigned),
                      'the unsigned bytes come back, the PE checksum aside')
        tail = removed[len(unsigned):]
        checks.expect(len(tail) < 8 and tail == b'\0' * len(tail) and len(removed) % 8 == 0,
                      'what follows them is the zero padding to 8 bytes (%d bytes)' % len(tail))

    padded_path = os.path.join(work, 'padded.exe')
    with open(padded_path, 'wb') as file:
        file.write(pad_certificate_table(signed, planted_blocks(arguments.pack, work)))
    checks.expect(verifies(padded_path, arguments.ca), 'a padded certificate table still verifies')
    listed = run([arguments.unpack, 'list', arguments.signed])
    listed_padded = run([arguments.unpack, 'list', padded_path])
    checks.expect(listed_padded.returncode == 0 and listed_padded.stdout == listed.stdout,
                  'setup-unpack lists the same entries with the padded table')
    tested_padded = run([arguments.unpack, 'test', padded_path] + password)
    checks.expect(tested_padded.returncode == 0 and tested_padded.stdout == tested.stdout,
                  'setup-unpack tests the same entries with the padded table')

    if not arguments.work:
        shutil.rmtree(work, ignore_errors=True)
    if checks.failures:
        print('%d of the checks failed' % len(checks.failures), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
