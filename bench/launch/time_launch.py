#!/usr/bin/env python3
"""Times launches of the stand-in game through the headless launcher's channel
against a shell line starting the same Java command (run.sh prepares both).

  time_launch.py <channel-port> <token> <data-dir> <instance-id> <game-dir> <rounds>

One cold launch first (the running game's command line, its argument file
expanded, becomes the peer's shell line),
then <rounds> warm launches, each followed by a peer start. A figure runs from
just before the request (or the shell's start) to the moment the stand-in's
main() began: its first line is "started:<System.nanoTime()>", the same
monotonic clock as time.monotonic_ns() here. Prints one "ours peer" line of
milliseconds per round on stdout.
"""
import http.client
import json
import os
import re
import shlex
import subprocess
import sys
import time

PORT, TOKEN, DATA, INSTANCE, GAME_DIR, ROUNDS = sys.argv[1:7]
LOG = os.path.join(DATA, "logs", f"{INSTANCE}.log")
ARGS_FILE = os.path.join(DATA, "runtime", INSTANCE, "launch.args")
STARTED = re.compile(r"^started:(\d+)$", re.M)


def invoke(command, args):
    conn = http.client.HTTPConnection("127.0.0.1", int(PORT), timeout=120)
    conn.request("POST", f"/invoke/{command}", body=json.dumps(args),
                 headers={"Authorization": f"Bearer {TOKEN}", "Content-Type": "application/json"})
    reply = conn.getresponse()
    body = reply.read().decode()
    conn.close()
    if reply.status != 200:
        sys.exit(f"{command} answered {reply.status}: {body}")
    return json.loads(body)


def wait_for(done, limit=60.0, step=0.002):
    until = time.monotonic() + limit
    while time.monotonic() < until:
        value = done()
        if value:
            return value
        time.sleep(step)
    sys.exit("timed out")


def new_start(seen):
    try:
        with open(LOG, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    for value in STARTED.findall(text):
        if int(value) not in seen:
            return int(value)
    return None


def running():
    return INSTANCE in json.dumps(invoke("instance_list", {})["running"])


def launch_ours(seen):
    before = time.monotonic_ns()
    answer = invoke("launch_instance", {"id": INSTANCE})
    if answer is not None:
        sys.exit(f"launch answered {answer}")
    started = wait_for(lambda: new_start(seen))
    seen.add(started)
    return (started - before) / 1e6


def stop_ours():
    invoke("stop_instance", {"id": INSTANCE})
    wait_for(lambda: not running(), step=0.02)


def unquote(line):
    if len(line) < 2 or line[0] != '"' or line[-1] != '"':
        return line
    out, i, body = [], 0, line[1:-1]
    escapes = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body) and body[i + 1] in escapes:
            out.append(escapes[body[i + 1]])
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def game_command():
    """The running game's command line, its argument file (when the launch
    wrote one) read back into the arguments it stands for."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = [a.decode() for a in f.read().split(b"\0") if a]
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if cwd != os.path.realpath(GAME_DIR) or not argv or not argv[0].endswith("java"):
            continue
        command = [argv[0]]
        for arg in argv[1:]:
            if arg.startswith("@") and os.path.realpath(arg[1:]) == os.path.realpath(ARGS_FILE):
                with open(arg[1:], encoding="utf-8") as f:
                    command += [unquote(l) for l in f.read().split("\n") if l]
            else:
                command.append(arg)
        return command
    sys.exit("the game process was not found")


def launch_peer(line):
    before = time.monotonic_ns()
    peer = subprocess.Popen(line, shell=True, cwd=GAME_DIR, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = peer.stdout.readline().decode()
    peer.terminate()
    peer.wait()
    match = STARTED.match(first.strip())
    if not match:
        sys.exit(f"the peer printed {first!r}")
    return (int(match.group(1)) - before) / 1e6


def main():
    seen = set()
    # Cold: the first launch of this process; the stand-in sleeps, so its
    # argument file is still there to read.
    cold = launch_ours(seen)
    command = game_command()
    stop_ours()
    line = "exec " + " ".join(shlex.quote(a) for a in command)
    print(f"cold {cold:.1f}", file=sys.stderr)
    print(f"peer {line}", file=sys.stderr)
    for _ in range(int(ROUNDS)):
        ours = launch_ours(seen)
        stop_ours()
        peer = launch_peer(line)
        print(f"{ours:.1f} {peer:.1f}", flush=True)


if __name__ == "__main__":
    main()
