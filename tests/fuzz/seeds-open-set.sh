#!/usr/bin/env bash
# Makes the fuzzer's seed corpus: one small valid file of each kind the program opens.
# Usage: seeds-open-set.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sox -n -r 8000 -c 1 -b 16 "$tmp/tone.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 24 "$out/stereo24.wav" synth 0.03 sine 440
sox -n -r 8000 -c 1 -b 32 -e floating-point "$out/float.wav" synth 0.03 sine 440
cp "$tmp/tone.wav" "$out/pcm16.wav"
ffmpeg -v error -y -i "$tmp/tone.wav" -rf64 always "$out/rf64.wav"
sox "$tmp/tone.wav" "$out/pcm16.aiff"
sox "$tmp/tone.wav" -b 8 "$out/pcm8.aif"
sox "$tmp/tone.wav" "$out/pcm16.aifc"
flac --silent --no-padding -f "$tmp/tone.wav" -o "$out/pcm16.flac"
sox -n -r 32000 -c 1 -b 16 "$tmp/mp3.wav" synth 0.2 sine 440
lame --quiet -b 32 "$tmp/mp3.wav" "$out/cbr.mp3"
lame --quiet -V 6 --tt Seed --add-id3v2 "$tmp/mp3.wav" "$out/vbr.mp3"
ffmpeg -v error -y -i "$tmp/mp3.wav" -c:a mp2 -b:a 64k -f mp2 "$out/layer2.mp3"

# Metadata the framework's readers trip over, and valid metadata beside it: markers and
# comments, label lists and INFO lists (some with names that are not UTF-8), XML chunks,
# extensible format chunks (one of 200 channels).
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
frames = 40

def chunk(cid, body, big):
    size = struct.pack('>I' if big else '<I', len(body))
    return cid + size + body + (b'\0' if len(body) & 1 else b'')

def aiff(extra):
    comm = struct.pack('>HIH', 1, frames, 16) + bytes([0x40, 0x0E, 0xAC, 0x44]) + bytes(6)
    ssnd = struct.pack('>II', 0, 0) + b''.join(struct.pack('>h', i * 500) for i in range(frames))
    body = b'AIFF' + chunk(b'COMM', comm, True) + chunk(b'SSND', ssnd, True) + extra
    return b'FORM' + struct.pack('>I', len(body)) + body

def wav(extra, channels=2, fmt=None):
    fmt = fmt or struct.pack('<HHIIHH', 1, channels, 44100, 44100 * channels * 2, channels * 2, 16)
    body = b'WAVE' + chunk(b'fmt ', fmt, False) + chunk(b'data', bytes(frames * channels * 2), False) + extra
    return b'RIFF' + struct.pack('<I', len(body)) + body

def pascal(text):
    b = bytes([len(text)]) + text
    return b + (b'' if len(b) & 1 == 0 else b'\0')

def note(time, marker, text):
    return struct.pack('>IHH', time, marker, len(text)) + text + (b'\0' if len(text) & 1 else b'')

def extensible(channels, mask):
    guid = bytes.fromhex('0100000000001000800000aa00389b71')
    return struct.pack('<HHIIHHHHI', 0xFFFE, channels, 44100, 44100 * channels * 2, channels * 2, 16, 22, 16, mask) + guid

markers = struct.pack('>H', 2) + struct.pack('>HI', 1, 10) + pascal(b'Intro') + struct.pack('>HI', 2, 30) + pascal(b'Drop')
comments = struct.pack('>H', 2) + note(0, 1, b'hello') + note(5, 2, b'ok')
labels = (b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'Intro\0', False)
          + chunk(b'note', struct.pack('<I', 2) + b'hey\0', False)
          + chunk(b'ltxt', struct.pack('<III', 1, 400, 0x206e6772) + bytes(8), False))
info = b'INFO' + chunk(b'INAM', b'Set 1\0', False) + chunk(b'IART', b'DJ \xc3\xa9\xff', False)

files = {
    'markers.aiff': aiff(chunk(b'MARK', markers, True)),
    'comments.aiff': aiff(chunk(b'COMT', comments, True)),
    'comments57000.aiff': aiff(chunk(b'COMT', struct.pack('>H', 57000) + note(0, 1, b'abc'), True)),
    'markers5000.aiff': aiff(chunk(b'MARK', struct.pack('>H', 5000) + struct.pack('>HI', 1, 10) + pascal(b'Intro'), True)),
    'labels.wav': wav(chunk(b'LIST', labels, False)),
    'info.wav': wav(chunk(b'LIST', info, False)),
    'emptylabels.wav': wav(chunk(b'LIST', b'adtl' + (b'labl' + bytes(4)) * 200, False)),
    'listpastfile.wav': wav(b'LIST' + struct.pack('<I', 1000) + b'adtl'),
    'markernotutf8.aiff': aiff(chunk(b'MARK', struct.pack('>H', 1) + struct.pack('>HI', 1, 10) + pascal(b'Intr\xc3'), True)),
    'commentnotutf8.aiff': aiff(chunk(b'COMT', struct.pack('>H', 1) + note(0, 1, b'abc\xe2'), True)),
    'labelnotutf8.wav': wav(chunk(b'LIST', b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'Intr\xc3', False), False)),
    'regionnotutf8.wav': wav(chunk(b'LIST', b'adtl' + chunk(b'ltxt', struct.pack('<III', 1, 400, 0x206e6772) + bytes(8) + b'ab\xf0', False), False)),
    'ext2.wav': wav(b'', 2, extensible(2, 3)),
    'ext200.wav': wav(b'', 200, extensible(200, 0)),
    'ixml.wav': wav(chunk(b'iXML', b'<?xml version="1.0"?><BWFXML><PROJECT>Set \xc3\xa9</PROJECT></BWFXML>', False)),
    'axml.wav': wav(chunk(b'axml', b'<ebucore:ebuCoreMain><ebucore:coreMetadata><ebucore:identifier>'
                          b'<dc:identifier>ISRC:XX0000000000</dc:identifier></ebucore:identifier>'
                          b'</ebucore:coreMetadata></ebucore:ebuCoreMain>', False)),
    'axmlnotutf8.wav': wav(chunk(b'axml', b'<ebucore:ebuCoreMain><ebucore:coreMetadata><ebuc' + b'\xff' * 16
                                 + b'_\x0a\x1e\x14\xcd9\x14\xcd9', False)),
}
# A FLAC head, junk and MPEG-2 Layer III frames whose side information sent the framework's
# MP3 decoder out of its tables (found by this fuzzer).
files['mpeg2sideinfo.mp3'] = bytes.fromhex(
    '664c6143000000221000100000015f00015f01f400f000000190dd807697061d7724c4b4ac8074c922cb030000120000'
    '0000000000000000000000000000019084000028200000007265666572656e6365206c6962464c414320312e342e3220'
    '323032323130323200000000fff8740800018f244a03461e0a39cd4d7658d158f7b4b5d4697dcb015ec9750868a2eb97'
    '7dbed62b30f1434b2de9e5722eb6453aa43cd3458c30e6a5575b54eb7decfcf2460e248e388c76448be47eac50e1478c'
    '1059494175dd42eab6be2481460d12592f5d15dd74aae8d64923cf110100009f556cdaafaf0971630f3c5904121d4df7'
    'dd7d79cb481878b105b9a4ee4cba6ea159574b3c59a3da21de1ba0de47d2e9de2963d3000000ffffffffffffffffffff'
    'fffffffffffffffffffffffffffff394555236d7f71d7748f6052a001200000000000000000000000000000000019084'
    '000028200000007265666572656e6365206c6962464c414320312e342e3220323032323130323200000000fff8740800'
    '018f244a03461e0a39cd4d7658d158f7b4b5d4697dcb015ec9750868a2eb977dbed62b30f1434b2de9e5722eb6453aa4'
    '3cd3458c30e6a5575b54eb7decfcf2460e248e388c76448be47eac50e1478c1059494175dd42eab6be2481460d12592f'
    '5d15dd74aae8d64923cf110100009f556cdaafaf0971630f3c5904121d4df7dd7d79cb481878b105b9a4ee4cba6ea159'
    '574b3c59a3da21de1ba0de47d2e9de2963d3000000fffffffffffffffffffffffffffffffffffffffffffffffff39455'
    '5236d7f71d7748f6051962cc5cb895a4133ca4224c613a0a0050d3')

for name, data in files.items():
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)
PY
