#!/usr/bin/env python3
"""Makes the app's short interface sounds as 16-bit mono AIFF files in resources/sounds/.

Each sound is a few tones or a noise burst with short fades, so nothing clicks. The output is
deterministic (a fixed noise seed); run it again only to change a sound, and commit the files.
"""
import math
import os
import random
import struct
import sys

RATE = 22050


def tone(freq, seconds, volume=0.5, decay=0.0):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        envelope = math.exp(-decay * t) if decay else 1.0
        out.append(volume * envelope * math.sin(2 * math.pi * freq * t))
    return fade(out)


def noise(seconds, volume=0.5, decay=30.0, seed=7):
    rng = random.Random(seed)
    n = int(RATE * seconds)
    return fade([volume * math.exp(-decay * i / RATE) * (rng.random() * 2 - 1) for i in range(n)])


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def fade(samples, seconds=0.004):
    n = min(len(samples) // 2, int(RATE * seconds))
    for i in range(n):
        samples[i] *= i / n
        samples[-1 - i] *= i / n
    return samples


def chord(freqs, seconds, volume=0.4, decay=6.0):
    parts = [tone(f, seconds, volume / len(freqs), decay) for f in freqs]
    return [sum(values) for values in zip(*parts)]


def extended80(value):
    """An IEEE 754 80-bit extended number, as AIFF stores its sample rate."""
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value / (2 ** exponent) * (1 << 63))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def write_aiff(path, samples):
    frames = b"".join(struct.pack(">h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    comm = struct.pack(">hIh", 1, len(samples), 16) + extended80(RATE)
    ssnd = struct.pack(">II", 0, 0) + frames
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


SOUNDS = {
    "Beep": tone(1760, 0.08, 0.45),
    "Beep2": tone(1320, 0.06, 0.4) + tone(1760, 0.06, 0.4),
    "Export": chord([523.25, 659.25, 783.99], 0.5) + chord([1046.5, 1318.5], 0.4),
    "Timer1": tone(880, 0.1, 0.5, decay=10),
    "Timer2": tone(1175, 0.16, 0.5, decay=8),
    "Star": tone(1568, 0.05, 0.35) + tone(2093, 0.09, 0.35, decay=20),
    "Idea": tone(660, 0.07, 0.4) + tone(990, 0.12, 0.4, decay=12),
    "Bug": tone(220, 0.07, 0.45) + silence(0.02) + tone(196, 0.09, 0.45),
    "Bravo": chord([523.25, 659.25], 0.12) + chord([659.25, 783.99], 0.12) + chord([783.99, 1046.5], 0.3),
    "Shutter": noise(0.05, 0.6, 60, seed=1) + silence(0.03) + noise(0.07, 0.5, 45, seed=2),
    "Tick": noise(0.015, 0.5, 200, seed=3),
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, samples in SOUNDS.items():
        write_aiff(os.path.join(folder, name + ".aif"), samples)


if __name__ == "__main__":
    main()
