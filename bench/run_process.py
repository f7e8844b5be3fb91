#!/usr/bin/env python3
"""The whole-process benchmark: what a user's program pays.

Every figure comes from a fresh process per run, timed from outside (spawn
to exit, os.wait4's peak resident size), with the same program's run on a
1x1 GIF (its start-up: loading the libraries, making the application
object) subtracted. So ours is the first load in a fresh process: a cold
heap, its page faults, no pooled buffers, the frame file's system calls.

  proc_velmora   the installed library through pkg-config: LoadFile, then one
                 cycle of NextFrame on a host copying each changed area
  proc_giflib    DGifSlurp and a minimal compositing loop
  proc_pixbuf    gdk-pixbuf's animation and its iterator, every canvas fetched
  proc_qmovie    Qt 5 QMovie, every frame's image fetched
  proc_wx        wxWidgets' (generic) animation control, its own backing store
                 updated for every frame and drawn (needs a display: Xvfb)
  ffmpeg         its GIF decoder, full canvases, to the null muxer

Rounds interleave everything: in every round each program runs its start-up
file once and every file once, in an order rotated from round to round, so a
slow spell of the machine falls on all of them alike. Net ms and peak MB are
medians over the rounds less the median start-up. A file whose net is a
millisecond or two (ours or the fastest peer's) is then measured again in
alternating pairs of a start-up run and a run of the file per program, and
judged by the medians of the pairs' differences: five rounds cannot resolve
such a net against the start-ups' spread.

Then the many-animations benchmark: N controls (and N QMovies, as its peer)
on one thread on the real clock for a span of wall time, each playing a small
GIF of the public corpus, on a host that only counts presents: CPU per frame
shown, lateness of the presents, wake-ups of the loop against ticks.

Prints the tables and a line per goal (MET / MISSED, with the figures);
writes everything as JSON to --out.
"""
import argparse
import csv
import json
import math
import os
import re
import statistics
import subprocess
import sys

MB = 1e6
LAUNCHER = None  # proc_run, set in main()
REPORT_DIR = None
TOOLS = ["velmora", "giflib", "pixbuf", "qmovie", "wx", "ffmpeg"]
PEERS = TOOLS[1:]
GENERATED = ["small", "medium", "large", "long", "disposal3"]
REAL = [
    "wuffs-test-data/gifplayer-muybridge.gif",
    "debian-gdk-pixbuf-tests/aero.gif",
    "pillow-tests-images/iss634.gif",
]

# The goals, as the issue states them.
RATIO_TO_FASTEST_MAX = 0.5
PEAK_TO_GIFLIB_MAX = 1.25
MANY_US_PER_FRAME_MAX = 5.0
PEAK_RESOLUTION_MB = 0.5
# Five rounds cannot tell a net of a millisecond or two from the start-ups'
# spread: a file whose net (ours or the fastest peer's) is below this is
# measured again in paired runs, and its goal verdict comes from those.
SMALL_NET_MS = 3.0


def log(message):
    print(message, file=sys.stderr, flush=True)


def run_with_output(command, env, timeout, launcher=None):
    """One whole process, through the launcher (bench/process/RunMeasured.c):
    wall seconds, peak RSS bytes, CPU seconds, exit status, and what it
    printed."""
    report = os.path.join(REPORT_DIR, "run.json")
    try:
        done = subprocess.run([LAUNCHER, report] + command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, timeout=timeout)
        with open(report) as text:
            figures = json.load(text)
    except (subprocess.TimeoutExpired, OSError, ValueError):
        return {"wall_s": 0.0, "peak": 0, "cpu_s": 0.0, "status": -1, "output": ""}
    return {
        "wall_s": figures["wall_ns"] / 1e9,
        "peak": figures["maxrss_kb"] * 1024,
        "cpu_s": (figures["user_us"] + figures["sys_us"]) / 1e6,
        "status": figures["status"],
        "output": (done.stdout + done.stderr).decode("utf-8", "replace"),
    }


def frames_printed(tool, output):
    """The frames a run showed: the JSON line of our drivers, ffmpeg's
    progress line."""
    if tool == "ffmpeg":
        found = re.findall(r"frame=\s*(\d+)", output)
        return int(found[-1]) if found else None
    for line in reversed(output.splitlines()):
        line = line.strip()
        if line.startswith("{"):
            try:
                return json.loads(line).get("frames")
            except ValueError:
                return None
    return None


class Bench:
    def __init__(self, args):
        self.args = args
        self.drivers = os.path.abspath(args.drivers)
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_NUM_THREADS="1")
        self.env.setdefault("XDG_RUNTIME_DIR", "/tmp")
        self.available = [tool for tool in TOOLS if self.has(tool)]

    def has(self, tool):
        if tool == "ffmpeg":
            return os.path.exists("/usr/bin/ffmpeg")
        return os.path.exists(os.path.join(self.drivers, "proc_" + tool))

    def command(self, tool, path, frames):
        if tool == "ffmpeg":
            return ["/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-threads", "1", "-filter_threads", "1",
                    "-i", path, "-fps_mode", "passthrough", "-f", "null", "-"]
        command = [os.path.join(self.drivers, "proc_" + tool), path]
        if tool == "giflib":
            command += ["--runs", "1"]
        elif tool == "pixbuf":
            command += ["--runs", "1", "--frames", str(max(frames, 1))]
        return command

    def files(self):
        files = [(name, os.path.join(self.args.generated, name + ".gif")) for name in GENERATED]
        files = [(name, path) for name, path in files if not self.args.only or name in self.args.only]
        public = os.path.join(self.args.corpus, "public")
        if not self.args.no_real:
            if os.path.isdir(public):
                for relative in REAL:
                    files.append((os.path.basename(relative)[:-4], os.path.join(public, relative)))
            else:
                log(f"note: {public} is absent; the real files are skipped")
        return files

    def measure(self):
        files = self.files()
        startup = os.path.join(self.args.generated, "startup1x1.gif")
        # Frame counts (giflib's images), and a warm-up run of every program
        # on every file so the files and libraries are in the page cache.
        frames = {}
        for name, path in files:
            done = run_with_output(self.command("giflib", path, 0), self.env, 600)
            frames[name] = frames_printed("giflib", done["output"]) or 0
        for tool in self.available:
            run_with_output(self.command(tool, startup, 1), self.env, 600)
            for name, path in files:
                run_with_output(self.command(tool, path, frames[name]), self.env, 600)
        runs = {tool: {"startup": []} for tool in self.available}
        for tool in self.available:
            for name, _ in files:
                runs[tool][name] = []
        jobs = [(tool, "startup", startup) for tool in self.available]
        jobs += [(tool, name, path) for name, path in files for tool in self.available]
        for round_number in range(self.args.rounds):
            log(f"round {round_number + 1} of {self.args.rounds}")
            shift = (round_number * 7) % len(jobs)
            for tool, name, path in jobs[shift:] + jobs[:shift]:
                done = run_with_output(self.command(tool, path, frames.get(name, 1)), self.env, 600)
                runs[tool][name].append({
                    "wall_s": done["wall_s"], "peak": done["peak"], "cpu_s": done["cpu_s"],
                    "status": done["status"], "frames": frames_printed(tool, done["output"]),
                })
        return files, frames, runs

    @staticmethod
    def summary(samples, base):
        """Medians of a file's runs less the medians of the start-up runs,
        for wall time, CPU time and peak size. A net figure within the
        start-up's own spread (twice its median absolute deviation over the
        square root of the rounds, at least 0.2 ms) is "unresolved"."""
        ok = [s for s in samples if s["status"] == 0]
        if not ok or len(ok) < len(samples):
            return None
        figure = {"frames": ok[0]["frames"]}
        for key, name in (("wall_s", "net_ms"), ("cpu_s", "cpu_ms")):
            start = [s[key] for s in base]
            middle = statistics.median(start)
            spread = statistics.median(abs(v - middle) for v in start) * 1.4826
            resolution = max(0.2e-3, 2 * spread / math.sqrt(len(start)))
            net = statistics.median(s[key] for s in ok) - middle
            figure[name] = net * 1e3
            figure[name + "_resolved"] = net > resolution
        figure["peak_mb"] = (statistics.median(s["peak"] for s in ok) - statistics.median(s["peak"] for s in base)) / MB
        return figure

    @staticmethod
    def cell(figure, key):
        if not figure:
            return "failed"
        return f"{figure[key]:.1f}" + ("" if figure[key + "_resolved"] else "?")

    def ratio_table(self, files, frames, table, key, title):
        lines = [title, f"{'file':<22}{'frames':>7}" + "".join(f"{tool:>10}" for tool in self.available)
                 + f"{'fastest peer':>18}{'ours/fastest':>14}"]
        for name, _ in files:
            row = table[name]
            ours = row.get("velmora")
            # The fastest peer among those whose work stands out from their
            # start-up; one within its noise is named, not compared with.
            peer_ms = {tool: row[tool][key] for tool in PEERS if row.get(tool) and row[tool][key + "_resolved"]}
            noisy = [tool for tool in PEERS if row.get(tool) and not row[tool][key + "_resolved"]]
            fastest = min(peer_ms, key=peer_ms.get) if peer_ms else None
            ratio, resolved = None, False
            if ours and fastest and peer_ms[fastest] > 0:
                ratio = ours[key] / peer_ms[fastest]
                resolved = ours[key + "_resolved"]
            row[key + "_fastest"] = fastest
            row[key + "_ratio"] = ratio
            row[key + "_ratio_resolved"] = resolved
            row[key + "_noisy"] = noisy
            cells = "".join(f"{self.cell(row[tool], key):>10}" for tool in self.available)
            shown = "-" if ratio is None else f"{ratio:.2f}" + ("" if resolved else "?")
            lines.append(f"{name:<22}{frames[name]:>7}{cells}"
                         f"{(f'{fastest} {peer_ms[fastest]:.1f}' if fastest else '-'):>18}{shown:>14}")
        return lines

    def resolve(self, files, frames, table):
        """Files whose nets are too small for the rounds to resolve, measured
        again: for every program, alternating pairs of a start-up run and a
        run of the file; the net is the median of the pairs' differences (a
        slow spell of the machine falls on both runs of a pair). Their ratios
        replace the rounds' in the goal verdicts."""
        small = []
        for name, _ in files:
            row = table[name]
            ours = row.get("velmora")
            if not ours:
                continue
            for key in ("net_ms", "cpu_ms"):
                fastest = row[key + "_fastest"]
                if (ours[key] < SMALL_NET_MS or row[key + "_ratio"] is None or not row[key + "_ratio_resolved"]
                        or (fastest and row[fastest][key] < SMALL_NET_MS)):
                    small.append(name)
                    break
        pairs = self.args.resolve_pairs
        if not small or pairs <= 0:
            return {}, []
        startup = os.path.join(self.args.generated, "startup1x1.gif")
        paths = dict(files)
        resolved = {}
        lines = [f"Small nets measured again: {pairs} alternating pairs of the start-up run and the file's run per "
                 "program, medians of the pairs' differences, CPU ms / wall ms (? = within the differences' spread)",
                 f"{'file':<22}" + "".join(f"{tool:>16}" for tool in self.available)
                 + f"{'fastest peer':>18}{'ours/fastest':>14}"]
        for name in small:
            log(f"{name}: {pairs} pairs per program")
            diffs = {tool: {"net_ms": [], "cpu_ms": []} for tool in self.available}
            failed = set()
            for pair in range(pairs):
                for tool in self.available:
                    order = [startup, paths[name]] if pair % 2 == 0 else [paths[name], startup]
                    done = {path: run_with_output(self.command(tool, path, frames.get(name, 1)), self.env, 600)
                            for path in order}
                    if any(d["status"] != 0 for d in done.values()):
                        failed.add(tool)
                        continue
                    diffs[tool]["net_ms"].append((done[paths[name]]["wall_s"] - done[startup]["wall_s"]) * 1e3)
                    diffs[tool]["cpu_ms"].append((done[paths[name]]["cpu_s"] - done[startup]["cpu_s"]) * 1e3)
            figures = {}
            for tool in self.available:
                if tool in failed or not diffs[tool]["cpu_ms"]:
                    figures[tool] = None
                    continue
                figure = {}
                for key, values in diffs[tool].items():
                    middle = statistics.median(values)
                    spread = statistics.median(abs(v - middle) for v in values) * 1.4826
                    figure[key] = middle
                    figure[key + "_resolved"] = middle > max(0.05, 2 * spread / math.sqrt(len(values)))
                figures[tool] = figure
            entry = {"figures": figures}
            for key in ("net_ms", "cpu_ms"):
                peer_ms = {tool: figures[tool][key] for tool in PEERS
                           if figures.get(tool) and figures[tool][key + "_resolved"]}
                fastest = min(peer_ms, key=peer_ms.get) if peer_ms else None
                ours = figures.get("velmora")
                ratio = ours[key] / peer_ms[fastest] if ours and fastest and peer_ms[fastest] > 0 else None
                entry[key] = (ratio, fastest, bool(ours and ours[key + "_resolved"]))
            resolved[name] = entry
            def shown(figure):
                if not figure:
                    return "failed"
                mark = "" if figure["cpu_ms_resolved"] else "?"
                return f"{figure['cpu_ms']:.2f}{mark} / {figure['net_ms']:.1f}"

            cells = "".join(f"{shown(figures[tool]):>16}" for tool in self.available)
            ratio, fastest, _ = entry["cpu_ms"]
            peer = f"{fastest} {figures[fastest]['cpu_ms']:.2f}" if fastest else "-"
            lines.append(f"{name:<22}{cells}{peer:>18}{('-' if ratio is None else f'{ratio:.2f}'):>14}")
        return resolved, lines

    def report(self, files, frames, runs):
        table = {}
        for name, _ in files:
            table[name] = {tool: self.summary(runs[tool][name], runs[tool]["startup"]) for tool in self.available}
        lines = self.ratio_table(files, frames, table, "net_ms",
                                 "Whole processes, first load + one cycle: wall ms, start-up subtracted, medians of "
                                 f"{self.args.rounds} interleaved rounds (? = within the start-up's spread)")
        lines.append("")
        lines += self.ratio_table(files, frames, table, "cpu_ms",
                                  "The same runs: CPU ms (user + system), start-up subtracted")
        lines.append("")
        lines.append("Peak resident MB (start-up subtracted, medians) and frames shown against giflib's images")
        lines.append(f"{'file':<22}" + "".join(f"{tool:>10}" for tool in self.available)
                     + f"{'ours/giflib':>13}  frames")
        peaks = []
        for name, _ in files:
            row = table[name]
            cells = "".join(f"{row[tool]['peak_mb']:>10.1f}" if row[tool] else f"{'-':>10}"
                            for tool in self.available)
            ours, gif = row.get("velmora"), row.get("giflib")
            # Below half a megabyte the start-up's own spread is as large.
            peak_ratio = ours["peak_mb"] / gif["peak_mb"] if ours and gif and gif["peak_mb"] >= PEAK_RESOLUTION_MB \
                else None
            row["peak_ratio"] = peak_ratio
            disagree = [f"{tool} {row[tool]['frames']}" for tool in self.available
                        if tool != "pixbuf" and row[tool] and row[tool]["frames"] != frames[name]]
            agreement = "all " + str(frames[name]) if not disagree else "differ: " + ", ".join(disagree)
            lines.append(f"{name:<22}{cells}{(f'{peak_ratio:.2f}' if peak_ratio else '-'):>13}  {agreement}")
            peaks.append((name, ours, gif, peak_ratio))
        lines.append("(pixbuf is given giflib's count)")
        return table, lines, peaks

    def many(self):
        files = many_files(self.args.corpus)
        if not files:
            return None, ["many animations: no public corpus, skipped"]
        results = {}
        lines = [f"Many animations on one thread: {self.args.many} controls, {len(files)} different small GIFs of "
                 f"the public corpus, {self.args.many_seconds:g} s on the real clock, a host that only counts presents"]
        lines.append(f"{'player':<10}{'frames':>10}{'CPU %':>8}{'us/frame':>10}{'wake-ups':>10}{'ticks':>10}"
                     f"{'late p50':>10}{'p90':>8}{'p99':>8}{'max ms':>8}")
        for tool in ("velmora", "qmovie"):
            program = os.path.join(self.drivers, "many_" + tool)
            if not os.path.exists(program):
                continue
            done = run_with_output([program, str(self.args.many), str(self.args.many_seconds)] + files, self.env,
                                   self.args.many_seconds * 4 + 120)
            try:
                figures = json.loads([l for l in done["output"].splitlines() if l.startswith("{")][-1])
            except (IndexError, ValueError):
                lines.append(f"{tool:<10} failed (exit {done['status']})")
                continue
            results[tool] = figures
            late = "".join(f"{figures[k]:>{w}.2f}" if k in figures else f"{'-':>{w}}"
                           for k, w in (("late_p50_ms", 10), ("late_p90_ms", 8), ("late_p99_ms", 8), ("late_max_ms", 8)))
            lines.append(f"{tool:<10}{figures['frames']:>10}{figures['cpu_share'] * 100:>8.1f}"
                         f"{figures['cpu_us_per_frame']:>10.2f}{figures.get('wakeups', '-'):>10}"
                         f"{figures.get('ticks', '-'):>10}{late}")
        return results, lines


def many_files(corpus):
    """Small animations of the public corpus: more than one frame, a clean
    structure, no duplicate, at most 256x256 and 300 KB."""
    index = os.path.join(corpus, "INDEX.tsv")
    if not os.path.exists(index):
        return []
    chosen = []
    with open(index, newline="") as table:
        for row in csv.DictReader(table, delimiter="\t"):
            try:
                width, height = (int(v) for v in row["logical_wxh"].split("x"))
                frames = int(row["frames"])
                size = int(row["bytes"])
            except (ValueError, KeyError):
                continue
            if frames > 1 and row["structure_notes"] == "ok" and row["duplicate_of"].strip("-") == "" \
                    and width * height <= 256 * 256 and size <= 300_000:
                path = os.path.join(corpus, row["path"])
                if os.path.exists(path):
                    chosen.append(path)
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--drivers", required=True, help="folder of the built drivers (bench/process)")
    parser.add_argument("--generated", required=True, help="folder of the generated corpus")
    parser.add_argument("--corpus", default="../shared/corpus", help="the shared corpus (its public/ folder)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", action="append", help="one generated file (repeatable)")
    parser.add_argument("--no-real", action="store_true", help="skip the real files")
    parser.add_argument("--many", type=int, default=200, help="controls of the many-animations benchmark (0: none)")
    parser.add_argument("--many-seconds", type=float, default=20.0)
    parser.add_argument("--resolve-pairs", type=int, default=41,
                        help="paired runs per program for files whose nets are too small for the rounds (0: none)")
    parser.add_argument("--out", default="bench-process-results")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    global LAUNCHER, REPORT_DIR
    LAUNCHER = os.path.join(os.path.abspath(args.drivers), "proc_run")
    REPORT_DIR = os.path.abspath(args.out)

    bench = Bench(args)
    missing = [tool for tool in TOOLS if tool not in bench.available]
    if missing:
        log("note: not built or not installed, left out: " + ", ".join(missing))
    files, frames, runs = bench.measure()
    table, lines, peaks = bench.report(files, frames, runs)
    resolved, resolved_lines = bench.resolve(files, frames, table)
    if resolved_lines:
        lines += [""] + resolved_lines
    many, many_lines = (None, []) if args.many <= 0 else bench.many()

    goals = []
    for key, what in (("net_ms", "wall"), ("cpu_ms", "CPU")):
        # A file measured again in pairs is judged by those runs.
        ratios = [(name,) + resolved[name][key] if name in resolved else
                  (name, table[name][key + "_ratio"], table[name][key + "_fastest"],
                   table[name][key + "_ratio_resolved"]) for name, _ in files]
        known = [r for r in ratios if r[1] is not None]
        worst = max(known, key=lambda r: r[1], default=None)
        over = [f"{n} {r:.2f} x {f}" for n, r, f, _ in known if r > RATIO_TO_FASTEST_MAX]
        unresolved = [n for n, r, _, ok in ratios if r is not None and not ok]
        noisy = sorted({tool for name, _ in files for tool in table[name][key + "_noisy"]})
        without = [n for n, r, _, _ in ratios if r is None]
        verdict = "MET" if known and not over and not without else "MISSED"
        goals.append(f"{verdict}: load + one cycle at most {RATIO_TO_FASTEST_MAX} x the fastest peer on every file "
                     f"({what} time): " + (("over on " + ", ".join(over)) if over else
                                            (f"worst {worst[0]} {worst[1]:.2f} x {worst[2]}" if worst else "no figure"))
                     + (f"; no figure for {', '.join(without)}" if without else "")
                     + (f"; {', '.join(resolved)} by the paired runs" if resolved else "")
                     + (f"; ours within the noise: {', '.join(unresolved)}" if unresolved else "")
                     + (f"; not compared where within its start-up's noise: {', '.join(noisy)}" if noisy else ""))
    over = [f"{name} {ratio:.2f} ({ours['peak_mb']:.1f} / {gif['peak_mb']:.1f} MB)"
            for name, ours, gif, ratio in peaks if ratio is not None and ratio > PEAK_TO_GIFLIB_MAX]
    worst = max(((r, n) for n, _, _, r in peaks if r is not None), default=None)
    goals.append(f"{'MET' if not over else 'MISSED'}: peak memory at most {PEAK_TO_GIFLIB_MAX} x giflib's on every "
                 "file" + (": over on " + ", ".join(over) if over else
                           (f": worst {worst[1]} {worst[0]:.2f}" if worst else "")))
    if many and "velmora" in many:
        ours = many["velmora"]
        peer = many.get("qmovie")
        goals.append(f"{'MET' if ours['cpu_us_per_frame'] <= MANY_US_PER_FRAME_MAX else 'MISSED'}: "
                     f"{args.many} animations on one thread at most {MANY_US_PER_FRAME_MAX} us of CPU a frame: "
                     f"{ours['cpu_us_per_frame']:.2f} us ({ours['frames']} frames, {ours['cpu_share'] * 100:.1f} % "
                     f"of a core" + (f"; QMovie {peer['cpu_us_per_frame']:.1f} us, {peer['frames']} frames" if peer
                                     else "") + ")")
        goals.append(f"{'MET' if ours['wakeups'] < ours['ticks'] else 'MISSED'}: ticks that fall due together "
                     f"served in one wake-up: {ours['ticks']} ticks in {ours['wakeups']} wake-ups "
                     f"({ours['ticks'] / max(ours['wakeups'], 1):.2f} a wake-up)")

    text = "\n".join(lines + [""] + many_lines + [""] + goals) + "\n"
    print(text, end="")
    with open(os.path.join(args.out, "table.txt"), "w") as out:
        out.write(text)
    with open(os.path.join(args.out, "results.json"), "w") as out:
        json.dump({"frames": frames, "runs": runs, "table": table, "resolved": resolved, "many": many,
                   "goals": goals}, out, indent=1)


if __name__ == "__main__":
    main()
