#!/usr/bin/env python3
"""Runs a command while stopping and continuing it over and over.

The command gets its own process group; the whole group runs for RUN ms,
then stands stopped for STOP ms, until the command ends. This is how a test
program sees a loaded machine: not slower, but frozen at random moments.
The command's exit status is passed through (128 + N for a signal N).

  tools/stall_run.py [--run MS] [--stop MS] [--] COMMAND [ARG...]
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser(
        description="Run a command, stopping and continuing its process group on a cycle.")
    parser.add_argument("--run", type=float, default=20, metavar="MS",
                        help="milliseconds the command runs in each cycle (default 20)")
    parser.add_argument("--stop", type=float, default=600, metavar="MS",
                        help="milliseconds the command stands stopped in each cycle (default 600)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    if args.run <= 0 or args.stop < 0:
        parser.error("--run must be positive and --stop not negative")

    child = subprocess.Popen(command, process_group=0)
    group = child.pid

    def signal_group(sig):
        try:
            os.killpg(group, sig)
        except ProcessLookupError:
            pass

    # An interrupt or termination of this tool reaches the command, which
    # must be running to act on it.
    def forward(sig, _frame):
        signal_group(sig)
        signal_group(signal.SIGCONT)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, forward)

    # The command's end wakes the wait at once where the kernel can say so;
    # elsewhere the tool looks every few milliseconds.
    try:
        ended = select.poll()
        ended.register(os.pidfd_open(group), select.POLLIN)
    except (AttributeError, OSError):
        ended = None

    def wait(seconds):
        """Waits up to `seconds`; True once the command has ended."""
        deadline = time.monotonic() + seconds
        while True:
            if child.poll() is not None:
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            if ended:
                ended.poll(max(1, int(left * 1000)))
            else:
                time.sleep(min(left, 0.005))

    try:
        while True:
            if wait(args.run / 1000):
                break
            if args.stop == 0:
                continue
            signal_group(signal.SIGSTOP)
            ended = wait(args.stop / 1000)
            signal_group(signal.SIGCONT)
            if ended:
                break
    finally:
        # Never leave anything of the group stopped behind.
        signal_group(signal.SIGCONT)

    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
