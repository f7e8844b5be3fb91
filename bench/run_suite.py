#!/usr/bin/env python3
"""Runs the benchmark suite and prints its table.

For every file (the generated corpus, then every GIF of the shared public
corpus unless --quick) it runs, one after another so they do not disturb each
other:

  velmora_memory   resident memory and the pictures' bytes after one load
  velmora_bench    LoadFile, one cycle of frame steps (the host copying every
                   display, and unsited), and their floors (giflib's
                   DGifSlurp; one memcpy of the screen a frame)
  peer_giflib      giflib + a minimal compositing loop, timed in-process
  peer_pixbuf      gdk-pixbuf's animation iterator, timed in-process
  Pillow, ImageMagick (convert -coalesce), ffmpeg
                   timed as whole processes, best of several runs, minus the
                   best time of the same command on a 1x1 GIF

then velmora_timing (frame switches on the real clock; idle cost), and prints
one table with the ratios the goals are stated in, followed by the verdict
on every goal. Everything is also written as JSON to the output folder.

Only the standard library is used; Pillow runs in its own process.
"""
import argparse
import csv
import json
import math
import os
import resource
import statistics
import subprocess
import sys
import threading
import time

PEERS = ["giflib", "pixbuf", "pillow", "magick", "ffmpeg"]
PROCESS_PEERS = ["pillow", "magick", "ffmpeg"]
MIB = 1024 * 1024

# The goals, as the issue states them.
LOAD_OVER_FLOOR_MAX = 1.25
STEP_OVER_COPY_MAX = 4.0
LATER_CYCLE_SPEEDUP_MIN = 5.0
BYTES_PER_FRAME_PIXEL_MAX = 1.1
RSS_SURFACES = 6
RSS_SLACK_BYTES = 8 * MIB
TIMING_MEDIAN_MAX_MS = 1.0
TIMING_DRIFT_MAX_MS = 2.0


def log(message):
    print(message, file=sys.stderr, flush=True)


def last_json_line(text):
    for line in reversed(text.strip().splitlines()):
        line = line.strip()
        if line.startswith("{"):
            return json.loads(line)
    raise ValueError("no JSON in the output")


def run_json(command, timeout):
    """Runs a tool that prints one JSON object; {"error": ...} on failure."""
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, errors="replace", preexec_fn=limit_child)
    except subprocess.TimeoutExpired:
        return {"error": f"timed out after {timeout:.0f} s"}
    if done.returncode != 0:
        tail = (done.stderr or done.stdout).strip().splitlines()[-1:] or [""]
        return {"error": f"exit {done.returncode}: {tail[0][:120]}"}
    try:
        return last_json_line(done.stdout)
    except ValueError as failure:
        return {"error": str(failure)}


def limit_child():
    # A hostile file of the public corpus must not take the machine: every
    # child gets 8 GiB of address space; beyond it an allocation fails.
    resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))


def time_process(command, timeout, env=None):
    """Wall time of one run of a whole process, its exit status and peak RSS."""
    start = time.perf_counter()
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=limit_child, env=env)
    except OSError:
        return time.perf_counter() - start, False, 0  # not installed
    timer = threading.Timer(timeout, process.kill)
    timer.start()
    try:
        _, status, usage = os.wait4(process.pid, 0)
    finally:
        timer.cancel()
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, process.returncode == 0, usage.ru_maxrss * 1024


def best_process_time(command, min_runs, max_runs, budget_s, timeout, env=None):
    """Best wall time over several runs: at least min_runs unless a run fails
    or the budget is spent, at most max_runs."""
    best = None
    peak = 0
    spent = 0.0
    runs = 0
    while runs < max_runs:
        elapsed, ok, rss = time_process(command, timeout, env)
        runs += 1
        spent += elapsed
        if not ok:
            return {"error": "failed" if elapsed < timeout else "timed out", "runs": runs}
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, rss)
        if runs >= min_runs or spent > budget_s:
            break
    return {"best_s": best, "runs": runs, "peak_rss": peak}


def work_figure(work_s, startup_s, repeat, peak_rss):
    """A process peer's time for one cycle: the best run less the best
    start-up, over the cycles of a run. Work that does not stand out from the
    start-up by more than its jitter (1 ms, or 2 % of it) is "unresolved"."""
    extra_s = work_s - startup_s
    figure = {"repeat": repeat, "startup_ms": startup_s * 1e3, "peak_rss": peak_rss}
    if extra_s < max(1e-3, 0.02 * startup_s):
        figure["unresolved"] = True
        figure["below_ms"] = max(1e-3, 0.02 * startup_s) * 1e3 / repeat
    else:
        figure["ms"] = extra_s * 1e3 / repeat
    return figure


class Suite:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.bench_dir = os.path.join(self.build, "bench")
        self.source = os.path.dirname(os.path.abspath(__file__))
        self.out = os.path.abspath(args.out)
        os.makedirs(self.out, exist_ok=True)
        self.peer_env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
        self.startup = {}

    def tool(self, name):
        return os.path.join(self.bench_dir, name)

    # --- the files -------------------------------------------------------

    def generated_files(self):
        folder = os.path.join(self.out, "corpus")
        done = subprocess.run([self.tool("velmora_corpus"), folder], capture_output=True, text=True, check=True)
        files = []
        for line in done.stdout.splitlines():
            name, role, path, size, images = line.split("\t")
            files.append({"name": name, "role": role, "path": path, "bytes": int(size), "generated": True})
        return files

    def public_files(self):
        corpus = os.path.abspath(self.args.corpus)
        public = os.path.join(corpus, "public")
        if not os.path.isdir(public):
            log(f"note: {public} is not there: the public corpus is skipped")
            return []
        paths = []
        index = os.path.join(corpus, "INDEX.tsv")
        if os.path.exists(index):
            with open(index, newline="") as rows:
                for row in csv.DictReader(rows, delimiter="\t"):
                    paths.append(os.path.join(corpus, row["path"]))
        else:
            for folder, _, names in os.walk(public):
                if "reference-" in folder:
                    continue
                paths += [os.path.join(folder, n) for n in names if n.lower().endswith(".gif")]
        files = []
        for path in sorted(p for p in paths if os.path.isfile(p)):
            name = os.path.relpath(path, public)
            files.append({"name": name, "role": "table", "path": path, "bytes": os.path.getsize(path),
                          "generated": False})
        return files

    # --- measurements ----------------------------------------------------

    def measure_memory(self, entry):
        return run_json([self.tool("velmora_memory"), entry["path"]], timeout=600 if entry["generated"] else 60)

    def measure_control(self, entry):
        min_time = self.args.min_time if entry["generated"] else self.args.corpus_min_time
        command = [self.tool("velmora_bench"), f"--file={entry['name']}={entry['path']}",
                   f"--min-time={min_time}", f"--repetitions={self.args.repetitions}",
                   "--benchmark_format=json"]
        timeout = 900 if entry["generated"] else 120
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=timeout, errors="replace", preexec_fn=limit_child)
        except subprocess.TimeoutExpired:
            return {"error": f"timed out after {timeout} s"}
        if done.returncode != 0:
            tail = done.stderr.strip().splitlines()[-1:] or [""]
            return {"error": f"exit {done.returncode}: {tail[0][:120]}"}
        try:
            report = json.loads(done.stdout)
        except ValueError:
            return {"error": "unreadable benchmark output"}
        figures = {}
        errors = {}
        for bench in report.get("benchmarks", []):
            kind = bench["run_name"].split("/")[0]
            if bench.get("error_occurred"):
                errors[kind] = bench.get("error_message", "error")
            if bench.get("aggregate_name") != "min":
                continue
            figures[kind] = {k: v for k, v in bench.items()
                             if k.endswith("_us") or k in ("frames", "images", "width", "height")}
        return {"figures": figures, "errors": errors}

    def measure_inprocess_peer(self, program, entry, runs):
        path = self.tool(program)
        if not os.path.exists(path):
            return {"error": "not built"}
        result = run_json([path, entry["path"], "--runs", str(runs)], timeout=600 if entry["generated"] else 60)
        if "error" in result and result["error"]:
            return {"error": result["error"]}
        return {"ms": result["best_ms"], "frames": result.get("frames"), "peak_rss": result.get("peak_rss")}

    def process_command(self, peer, path, repeat=1):
        """The peer's command for `repeat` cycles of the file in one process:
        a small file's cycle is far shorter than the jitter of a process
        start-up, so it is repeated until the work can be told from it."""
        if peer == "pillow":
            return ["/usr/bin/python3", os.path.join(self.source, "peers", "pillow_peer.py"), path, str(repeat)]
        if peer == "magick":
            # Each earlier cycle is coalesced and dropped; the last one is
            # coalesced and written nowhere.
            earlier = ["(", path, "-coalesce", "-delete", "0--1", ")"] * (repeat - 1)
            return ["/usr/bin/convert", "-limit", "thread", "1", *earlier, path, "-coalesce", "null:"]
        return ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                "-filter_threads", "1", "-stream_loop", str(repeat - 1), "-i", path, "-fps_mode", "passthrough",
                "-f", "null", "-"]

    def measure_startup(self, path):
        """Best of 5 start-ups of each process peer on the 1x1 GIF, for the
        public corpus (re-measured every few files, as the machine's load
        changes); the generated files measure their own, between runs."""
        self.startup_path = path
        for peer in PROCESS_PEERS:
            result = best_process_time(self.process_command(peer, path), min_runs=5, max_runs=5, budget_s=30,
                                       timeout=60, env=self.peer_env)
            self.startup[peer] = result.get("best_s")

    def repeat_for(self, giflib_ms):
        """Cycles of a public-corpus file a process peer runs in one process:
        enough for about a tenth of --peer-work-ms of giflib's work, at most 10."""
        if not giflib_ms or giflib_ms <= 0:
            return 1
        return max(1, min(10, round(self.args.peer_work_ms / 10 / giflib_ms)))

    def measure_generated_peer(self, peer, entry):
        """Start-up and work runs alternate, so both see the same machine. A
        first run of one cycle tells how many cycles a run needs for about
        --peer-work-ms of the peer's own work."""
        startup = self.process_command(peer, self.startup_path)
        budget_s = 90.0

        def pair(repeat):
            s, ok_startup, _ = time_process(startup, 60, self.peer_env)
            t, ok_work, rss = time_process(self.process_command(peer, entry["path"], repeat), 900, self.peer_env)
            return s, t, rss, ("start-up run failed" if not ok_startup else None if ok_work else "failed")

        s, t, rss, error = pair(1)
        if error:
            return {"error": error}
        spent = s + t
        repeat = max(1, min(100, math.ceil(self.args.peer_work_ms / 1e3 / max(t - s, 1e-3))))
        best_startup, best_work, peak, work_runs = s, None, 0, 0
        if repeat == 1:  # the first run already holds enough work: it counts
            best_work, peak, work_runs = t, rss, 1
        while work_runs < self.args.peer_runs and (spent <= budget_s or best_work is None):
            s, t, rss, error = pair(repeat)
            if error:
                return {"error": error}
            spent += s + t
            best_startup = min(best_startup, s)
            best_work = t if best_work is None else min(best_work, t)
            peak = max(peak, rss)
            work_runs += 1
        return work_figure(best_work, best_startup, repeat, peak)

    def measure_public_peer(self, peer, entry, repeat):
        if self.startup.get(peer) is None:
            return {"error": "no start-up figure"}
        result = best_process_time(self.process_command(peer, entry["path"], repeat), min_runs=3, max_runs=3,
                                   budget_s=3, timeout=30, env=self.peer_env)
        if result.get("error"):
            return {"error": result["error"]}
        return work_figure(result["best_s"], self.startup[peer], repeat, result["peak_rss"])

    def measure_file(self, entry):
        started = time.perf_counter()
        record = dict(entry)
        record["memory"] = self.measure_memory(entry)
        record["control"] = self.measure_control(entry)
        runs = self.args.peer_runs if entry["generated"] else 3
        peers = {"giflib": self.measure_inprocess_peer("peer_giflib", entry, runs),
                 "pixbuf": self.measure_inprocess_peer("peer_pixbuf", entry, runs)}
        for peer in PROCESS_PEERS:
            if entry["generated"]:
                peers[peer] = self.measure_generated_peer(peer, entry)
            else:
                peers[peer] = self.measure_public_peer(peer, entry, self.repeat_for(peers["giflib"].get("ms")))
        record["peers"] = peers
        record["seconds"] = time.perf_counter() - started
        return record

    def measure_timing(self, files):
        animation = next(f for f in files if f["role"] == "timing")
        still = next(f for f in files if f["role"] == "startup")
        return run_json([self.tool("velmora_timing"), animation["path"], still["path"],
                         f"--frames={self.args.timing_frames}"], timeout=600)


# --- the table -------------------------------------------------------------

def figure(record, kind):
    return record.get("control", {}).get("figures", {}).get(kind)


def derive(record):
    """The ratios of one file, None where a figure is missing."""
    d = {}
    load, cycle, bare = figure(record, "load"), figure(record, "cycle"), figure(record, "bare")
    mem = record.get("memory", {})
    frames = (cycle or {}).get("frames") or (load or {}).get("frames")
    d["frames"] = int(frames) if frames else mem.get("frames")
    d["screen"] = f"{mem.get('width', '?')}x{mem.get('height', '?')}" if mem.get("width") else "?"
    d["load_ms"] = load["load_us"] / 1e3 if load and load.get("load_us") else None
    d["floor_ms"] = load["slurp_us"] / 1e3 if load and load.get("slurp_us") else None
    d["load_floor"] = d["load_ms"] / d["floor_ms"] if d["load_ms"] and d["floor_ms"] else None
    d["cycle_ms"] = cycle["cycle_us"] / 1e3 if cycle and cycle.get("cycle_us") else None
    d["step_us"] = cycle["cycle_us"] / frames if d["cycle_ms"] and frames else None
    d["copy_us"] = cycle["copies_us"] / frames if cycle and cycle.get("copies_us") and frames else None
    d["bare_step_us"] = bare["cycle_us"] / frames if bare and bare.get("cycle_us") and frames else None
    d["expand_us"] = cycle["expands_us"] / frames if cycle and cycle.get("expands_us") and frames else None
    d["step_copy"] = d["step_us"] / d["copy_us"] if d["step_us"] and d["copy_us"] else None
    d["first_ms"] = d["load_ms"] + d["cycle_ms"] if d["load_ms"] is not None and d["cycle_ms"] is not None else None
    peers = record.get("peers", {})
    d["peer_ms"] = {p: peers.get(p, {}).get("ms") for p in PEERS}
    d["unresolved"] = {p: bool(peers.get(p, {}).get("unresolved")) for p in PEERS}
    d["vs"] = {p: (ms / d["first_ms"] if ms is not None and d["first_ms"] else None) for p, ms in d["peer_ms"].items()}
    known = {p: ms for p, ms in d["peer_ms"].items() if ms is not None and ms > 0}
    d["fastest_peer"] = min(known, key=known.get) if known else None
    d["later"] = (known[d["fastest_peer"]] / d["cycle_ms"]
                  if d["fastest_peer"] and d["cycle_ms"] else None)
    held = None
    if mem.get("frame_pixels"):
        held = (mem["picture_bytes"] + mem["slot_image_bytes"]) / mem["frame_pixels"]
    d["bytes_per_pixel"] = held
    d["rss_mib"] = mem["rss_after_load"] / MIB if mem.get("rss_after_load") else None
    if mem.get("frame_pixels") is not None and mem.get("width") is not None and mem.get("rss_after_load"):
        budget = (BYTES_PER_FRAME_PIXEL_MAX * mem["frame_pixels"] + RSS_SURFACES * mem["width"] * mem["height"] * 4
                  + RSS_SLACK_BYTES)
        d["rss_budget_mib"] = budget / MIB
        d["rss_over_budget"] = mem["rss_after_load"] / budget
    else:
        d["rss_budget_mib"] = d["rss_over_budget"] = None
    cycles_growth = None
    if mem.get("rss_after_cycle") and mem.get("rss_after_cycles"):
        cycles_growth = (mem["rss_after_cycles"] - mem["rss_after_cycle"]) / MIB
    d["rss_growth_mib"] = cycles_growth
    problems = []
    for part in ("memory", "control"):
        if record.get(part, {}).get("error"):
            problems.append(f"{part}: {record[part]['error']}")
    for kind, message in record.get("control", {}).get("errors", {}).items():
        problems.append(f"{kind}: {message}")
    if mem.get("error"):
        problems.append(f"load: {mem['error']}")
    d["problems"] = problems
    return d


def fmt(value, digits=2, suffix=""):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    if value >= 1000:
        return f"{value:.0f}{suffix}"
    if value >= 100:
        return f"{value:.1f}{suffix}" if digits > 0 else f"{value:.0f}{suffix}"
    return f"{value:.{digits}f}{suffix}"


COLUMNS = [
    ("file", "<"), ("screen", "<"), ("frames", ">"), ("load ms", ">"), ("floor ms", ">"), ("load/floor", ">"),
    ("step us", ">"), ("no-host us", ">"), ("copy us", ">"), ("step/copy", ">"), ("cycle ms", ">"), ("load+cycle ms", ">"),
    ("giflib", ">"), ("pixbuf", ">"), ("pillow", ">"), ("magick", ">"), ("ffmpeg", ">"),
    ("fastest peer ms", ">"), ("later cycle", ">"), ("B/px", ">"), ("RSS MiB", ">"), ("budget MiB", ">"),
]


def short_name(name, width=34):
    return name if len(name) <= width else "..." + name[-(width - 3):]


def row_of(record, d):
    fastest = (f"{fmt(d['peer_ms'][d['fastest_peer']], 1)} {d['fastest_peer']}" if d["fastest_peer"] else "-")
    return [
        short_name(record["name"]), d["screen"], fmt(d["frames"], 0) if d["frames"] is not None else "-",
        fmt(d["load_ms"]), fmt(d["floor_ms"]), fmt(d["load_floor"]), fmt(d["step_us"], 1), fmt(d["bare_step_us"], 1), fmt(d["copy_us"], 2),
        fmt(d["step_copy"]), fmt(d["cycle_ms"]), fmt(d["first_ms"]),
        *[("~0" if d["unresolved"][p] else fmt(d["vs"][p], 2, "x")) for p in PEERS],
        fastest, fmt(d["later"], 1, "x"), fmt(d["bytes_per_pixel"]), fmt(d["rss_mib"], 1), fmt(d["rss_budget_mib"], 1),
    ]


def render(rows):
    widths = [max(len(COLUMNS[i][0]), *(len(r[i]) for r in rows)) if rows else len(COLUMNS[i][0])
              for i in range(len(COLUMNS))]
    def line(cells):
        return "  ".join(c.ljust(w) if COLUMNS[i][1] == "<" else c.rjust(w)
                         for i, (c, w) in enumerate(zip(cells, widths))).rstrip()
    out = [line([c[0] for c in COLUMNS]), line(["-" * w for w in widths])]
    out += [line(r) for r in rows]
    return out


def median_of(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    return statistics.median(values) if values else None


def verdicts(generated, timing):
    """One line a goal: MET or MISSED with the figures that decide it."""
    lines = []

    def check(title, ok, detail):
        if not generated:  # nothing measured proves nothing
            lines.append(f"[NOT RUN] {title}: no generated file was measured")
            return
        lines.append(f"[{'MET   ' if ok else 'MISSED'}] {title}: {detail}")

    # Without this the other lines measure a control that plays something else.
    sane = []
    for r, d in generated:
        images = (figure(r, "load") or {}).get("images")
        pictures = r.get("memory", {}).get("pictures")
        sane.append((r["name"], d["frames"], int(images) if images else None, pictures))
    ok = all(f is not None and f == i and p == f for _, f, i, p in sane)
    lines.append(f"[{'OK    ' if ok else 'WRONG '}] every image of the file loaded as a frame with its picture: "
                 + ", ".join(f"{n} {f}/{i} frames, {p} pictures" for n, f, i, p in sane))

    def per_file(key, digits=2, suffix=""):
        return ", ".join(f"{r['name']} {fmt(d[key], digits, suffix)}" for r, d in generated)

    def all_ok(key, test):
        return all(d[key] is not None and test(d[key]) for _, d in generated)

    check(f"LoadFile <= {LOAD_OVER_FLOOR_MAX} x DGifSlurp", all_ok("load_floor", lambda v: v <= LOAD_OVER_FLOOR_MAX),
          per_file("load_floor", 2, "x"))
    check(f"one step <= {STEP_OVER_COPY_MAX:g} x one copy of the screen",
          all_ok("step_copy", lambda v: v <= STEP_OVER_COPY_MAX), per_file("step_copy", 1, "x"))
    worst = []
    ok = True
    for r, d in generated:
        known = {p: v for p, v in d["vs"].items() if v is not None}
        missing = [p for p in PEERS if d["vs"][p] is None]
        if not known or missing:
            ok = False
        if known:
            p = min(known, key=known.get)
            ok = ok and known[p] > 1.0
            worst.append(f"{r['name']} {known[p]:.2f}x vs {p}" + (f" (no {'/'.join(missing)})" if missing else ""))
        else:
            worst.append(f"{r['name']} no peer figure")
    check("load + one cycle faster than every peer (slowest margin shown)", ok, ", ".join(worst))
    check(f"later cycle >= {LATER_CYCLE_SPEEDUP_MIN:g} x faster than the fastest peer",
          all_ok("later", lambda v: v >= LATER_CYCLE_SPEEDUP_MIN),
          ", ".join(f"{r['name']} {fmt(d['later'], 1, 'x')} ({d['fastest_peer']})" for r, d in generated))
    check(f"decoded frames <= {BYTES_PER_FRAME_PIXEL_MAX} bytes a frame pixel",
          all_ok("bytes_per_pixel", lambda v: v <= BYTES_PER_FRAME_PIXEL_MAX), per_file("bytes_per_pixel", 2))
    check("resident memory after load within frames + 6 screens + 8 MiB",
          all_ok("rss_over_budget", lambda v: v <= 1.0),
          ", ".join(f"{r['name']} {fmt(d['rss_mib'], 1)}/{fmt(d['rss_budget_mib'], 1)} MiB" for r, d in generated))
    growth = [(r["name"], d["rss_growth_mib"]) for r, d in generated]
    check("nothing grows with the run (RSS after 4 cycles - after 1)",
          all(g is not None and g <= 1.0 for _, g in growth),
          ", ".join(f"{n} {fmt(g, 2)} MiB" for n, g in growth))
    if timing and not timing.get("error"):
        check(f"real clock: median lateness <= {TIMING_MEDIAN_MAX_MS:g} ms, drift < {TIMING_DRIFT_MAX_MS:g} ms "
              f"over {timing['switches']} switches",
              timing["switches"] >= timing["wanted"] and timing["median_late_ms"] <= TIMING_MEDIAN_MAX_MS
              and abs(timing["drift_ms"]) < TIMING_DRIFT_MAX_MS,
              f"median {timing['median_late_ms']:.3f} ms, p90 {timing['p90_late_ms']:.3f} ms, "
              f"worst {timing['worst_late_ms']:.3f} ms, drift {timing['drift_ms']:.3f} ms, "
              f"CPU {timing['run_cpu_ms'] / max(1, timing['switches']) * 1e3:.1f} us a frame")
        idle = [timing["idle_stopped"], timing["idle_one_frame"]]
        check("idle is free (stopped control; one-frame GIF)",
              all(i["armed_timers"] == 0 and i["ticks"] == 0 for i in idle),
              "; ".join(f"{name}: {i['armed_timers']} armed timers, {i['ticks']} ticks, {i['cpu_ms']:.2f} ms CPU"
                        for name, i in zip(("stopped", "one frame"), idle)))
    else:
        check("real-clock timing", False, (timing or {}).get("error", "not measured"))
    if generated:
        # Not a goal: what the step goal is up against on a full-frame file.
        lines.append("for comparison, one screen of indices through a palette (the least a step showing a new "
                     "full frame does): " + ", ".join(
                         f"{r['name']} {fmt(d['expand_us'], 2)} us = "
                         f"{fmt(d['expand_us'] / d['copy_us'] if d['expand_us'] and d['copy_us'] else None, 1)} x copy"
                         for r, d in generated))
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"), help="the build folder")
    parser.add_argument("--out", default=None, help="where results go (default BUILD/bench-results)")
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"),
                        help="the shared corpus folder (its public/ part is measured)")
    parser.add_argument("--quick", action="store_true", help="the generated files only")
    parser.add_argument("--only", action="append", default=[], help="measure only these generated files")
    parser.add_argument("--min-time", type=float, default=0.3, help="Google Benchmark minimum time, generated files")
    parser.add_argument("--corpus-min-time", type=float, default=0.02, help="... for the public corpus")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--peer-runs", type=int, default=3, help="runs of each peer on a generated file (best kept)")
    parser.add_argument("--peer-work-ms", type=float, default=500,
                        help="a process peer repeats a generated file's cycle until a run holds about this much work")
    parser.add_argument("--timing-frames", type=int, default=1000)
    args = parser.parse_args()
    if args.out is None:
        args.out = os.path.join(args.build, "bench-results")

    suite = Suite(args)
    begun = time.perf_counter()
    files = suite.generated_files()
    table_files = [f for f in files if f["role"] == "table" and (not args.only or f["name"] in args.only)]
    startup_file = next(f for f in files if f["role"] == "startup")
    if not args.quick:
        table_files += suite.public_files()

    suite.measure_startup(startup_file["path"])
    records = []
    for number, entry in enumerate(table_files, 1):
        if not entry["generated"] and (number - 1) % 16 == 0:
            suite.measure_startup(startup_file["path"])
        record = suite.measure_file(entry)
        records.append(record)
        d = derive(record)
        log(f"[{number}/{len(table_files)}] {entry['name']}: {record['seconds']:.1f} s"
            + (f" ({'; '.join(d['problems'])})" if d["problems"] else ""))
    log("real-clock timing ...")
    timing = suite.measure_timing(files)

    derived = [(r, derive(r)) for r in records]
    generated = [(r, d) for r, d in derived if r["generated"]]
    public = [(r, d) for r, d in derived if not r["generated"]]
    rows = [row_of(r, d) for r, d in generated]
    lines = [f"Velmora benchmark suite, {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} CPUs, "
             f"min of {args.repetitions} repetitions in-process, best of {args.peer_runs} peer runs",
             "peer columns: peer's decode+composite of one cycle / our load+cycle (above 1x: we are faster); "
             "later cycle: fastest peer / our cycle; ~0: the peer's work did not stand out from its start-up", ""]
    table_rows = rows[:]
    if public:
        table_rows.append(["-"] * len(COLUMNS))
        table_rows += [row_of(r, d) for r, d in public]
    lines += render(table_rows)
    if public:
        measured = [d for _, d in public if d["first_ms"] is not None]
        lines.append("")
        lines.append(f"public corpus: {len(public)} files, {len(measured)} with every figure of ours; medians: "
                     f"load/floor {fmt(median_of([d['load_floor'] for _, d in public]))}, "
                     f"step/copy {fmt(median_of([d['step_copy'] for _, d in public]))}, "
                     + ", ".join(f"vs {p} {fmt(median_of([d['vs'][p] for _, d in public]), 2, 'x')}" for p in PEERS)
                     + f", B/px {fmt(median_of([d['bytes_per_pixel'] for _, d in public]))}")
        failing = [(r, d) for r, d in public if d["problems"]]
        if failing:
            lines.append(f"files where a figure of ours is missing ({len(failing)}):")
            lines += [f"  {r['name']}: {'; '.join(d['problems'])}" for r, d in failing[:40]]
            if len(failing) > 40:
                lines.append(f"  ... and {len(failing) - 40} more (see results.json)")
    lines.append("")
    lines.append("goals, on the generated files:")
    lines += verdicts(generated, timing)
    lines.append("")
    startups = []
    for peer in PROCESS_PEERS:
        values = [r["peers"][peer]["startup_ms"] for r in records if r["peers"].get(peer, {}).get("startup_ms")]
        repeats = [r["peers"][peer]["repeat"] for r, _ in generated if r["peers"].get(peer, {}).get("repeat")]
        if values:
            startups.append(f"{peer} {min(values):.1f}-{max(values):.1f} ms"
                            + (f" (cycles a run: {'/'.join(str(k) for k in repeats)})" if repeats else ""))
        else:
            startups.append(f"{peer} -")
    lines.append("peer start-up subtracted: " + ", ".join(startups)
                 + f"; whole run {time.perf_counter() - begun:.0f} s")

    text = "\n".join(lines)
    print(text)
    with open(os.path.join(args.out, "table.txt"), "w") as out:
        out.write(text + "\n")
    with open(os.path.join(args.out, "results.json"), "w") as out:
        json.dump({"records": records, "timing": timing, "startup_s": suite.startup}, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
