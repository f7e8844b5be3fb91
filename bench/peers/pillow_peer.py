# pillow_peer.py: Pillow as a peer of the control. Opens the file and seeks
# through every frame of one cycle, loading each one; Pillow composites each
# frame onto the full logical screen as it loads it. Timed by the caller as a
# whole process, with the same command on a 1x1 GIF subtracted.
#
#   python3 pillow_peer.py FILE [CYCLES]
#
# CYCLES (default 1) repeats the whole job, file opening included, so that a
# small file's work stands out from the interpreter's start-up. Prints the
# number of frames of one cycle.
import sys

from PIL import Image


def one_cycle(path: str) -> int:
    frames = 0
    with Image.open(path) as image:
        try:
            while True:
                image.seek(frames)
                image.load()
                frames += 1
        except EOFError:
            pass
    return frames


def main() -> int:
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    frames = 0
    for _ in range(max(1, cycles)):
        frames = one_cycle(sys.argv[1])
    print(frames)
    return 0


if __name__ == "__main__":
    sys.exit(main())
