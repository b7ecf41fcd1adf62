"""A board: the platform program started on a firmware image, driven through
its Vessa debug server.

The board owns the program it starts and always ends it: on close(), at the
end of a with block, and when the Python process exits. Every server the
program opens takes the first free port from its base and the board reads
the port the program prints, so that boards never collide.
"""

from __future__ import annotations

import atexit
import functools
import math
import numbers
import os
import re
import shlex
import shutil
import struct
import tempfile
import time
import weakref
from pathlib import Path
from typing import Callable, Dict, Iterable, List, Mapping, Optional, TypeVar, Union

from .component import Component
from .console import Console, FileFeed, Uart
from .elf import Symbol, read_symbols
from .errors import BoardError, BoardExited, BoardStopped, BoardTimeout
from .history import Moment, parse_moments
from .panel import Panel
from .program import Program, unstartable
from .vessa import VessaClient, VessaError

T = TypeVar("T")
Where = Union[int, str]

PROGRAM_VARIABLE = "QXT_BOARD_PROGRAM"
# The processor's clock: simulated time is counted in its cycles.
CORE_HZ = 25_000_000
UART_COUNT = 3
# A wait's default limit, in seconds of simulated time.
DEFAULT_TIMEOUT = 10.0
# Every wait's guard against a hang, in seconds of wall-clock time: far above
# what any wait takes on a busy machine, for it says only that the program
# stopped answering.
DEFAULT_WALL_GUARD = 300.0
# A wait for a text runs the board in stretches of simulated time and looks
# at the consoles where each ends, the board standing: the first stretch
# 1 ms, each next one twice as long, none longer than 0.1 s (in processor
# cycles). Where the board stands after a match is then the same at any
# load, and a long wait costs few looks.
FIRST_LOOK = CORE_HZ // 1000
LONGEST_LOOK = CORE_HZ // 10
# The most steps a run can be asked for, in instructions or cycles: the
# debug server counts them in 64 bits.
MOST_STEPS = (1 << 64) - 1
# The program's output file in the working directory.
OUTPUT_FILE = "program-output.txt"
# What the program prints when it cannot load the firmware, before it ends.
_LOAD_FAILED = re.compile(r"load (application|data) failed")
E_UNKNOWN_INSTANCE_ID = 0xE100
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110


_live_boards: "weakref.WeakSet[Board]" = weakref.WeakSet()


def _cycles_in(seconds: object, what: str, endless: bool = False) -> Optional[int]:
    """The processor cycles in seconds of simulated time, rounded to the
    cycle; None for math.inf where endless allows it (no limit). Raises
    TypeError for what is no number of seconds and ValueError for a negative
    or NaN one, an endless one where it is not allowed, or one of more than
    2**64-1 cycles."""
    if not isinstance(seconds, numbers.Real) or isinstance(seconds, bool):
        raise TypeError("%s takes a number of seconds, not %r" % (what, seconds))
    if endless and seconds == math.inf:
        return None
    try:
        cycles = round(seconds * CORE_HZ) if math.isfinite(seconds) and seconds >= 0 else None
    except OverflowError:
        # Beyond any float: far beyond the most cycles.
        cycles = None
    if cycles is None or cycles > MOST_STEPS:
        raise ValueError("%s takes 0 to %g seconds%s, not %r" % (
            what, MOST_STEPS / CORE_HZ, " or math.inf for none" if endless else "", seconds))
    return cycles


@atexit.register
def _stop_every_board() -> None:
    for board in list(_live_boards):
        board.close(grace=0)


def _stands_when_interrupted(wait: Callable[..., T]) -> Callable[..., T]:
    """A wait that Ctrl+C (KeyboardInterrupt) ends leaves the board standing:
    stopped, with no step left armed, before the exception goes on. Where it
    stands then depends on the host, as the moment of the Ctrl+C does, but it
    does not run on while the caller handles the interrupt."""

    @functools.wraps(wait)
    def interruptible(self: "Board", *args: object, **kwargs: object) -> T:
        try:
            return wait(self, *args, **kwargs)
        except KeyboardInterrupt:
            self._halt()
            raise

    return interruptible


class Board:
    """The board running one firmware image in the platform program.

    The program starts at once and waits for the board's debugger (this
    object). The board moves only while a wait lets it (expect, wait_exit,
    wait_stop, wait_sim, step, run_to) or after run(), so that where it
    stands between waits, and what a wait finds, never depend on the host's
    speed. With run=True the board goes from its first instruction at the
    first wait: wait_stop() then runs it to a stop; with run=False it stands
    there until something runs it, and wait_stop() returns at once.

    params are the program's parameters ("qxt_tkb2.UART0.shutdown_tag":
    ...), options further command-line options. restore_checkpoint starts
    from a checkpoint directory; save_checkpoint saves one when the run ends
    (the firmware's end, or close()). history=True keeps the run's history,
    which goto() takes the run back through (--history-interval and
    --history-limit in options tune it). timeout is the default limit of
    every wait in seconds of simulated time; wall_guard the wall-clock time
    after which any wait gives up. workdir holds the consoles' transcripts
    and is the program's working directory (a temporary directory, removed
    on close, by default).

    Use it as a context manager, or call close(); the pytest plug-in's board
    fixture does so for its boards.
    """

    # What a board that failed to start still shows.
    firmware: Optional[Path] = None
    exit_status: Optional[int] = None
    _closed = False
    _program: Optional[Program] = None

    def __init__(self, firmware: Union[str, Path], *, program: Union[str, Path, None] = None,
                 params: Optional[Mapping[str, object]] = None, options: Iterable[str] = (), run: bool = True,
                 restore_checkpoint: Union[str, Path, None] = None,
                 save_checkpoint: Union[str, Path, None] = None, history: bool = False,
                 timeout: float = DEFAULT_TIMEOUT,
                 wall_guard: float = DEFAULT_WALL_GUARD, workdir: Union[str, Path, None] = None):
        self.firmware = Path(firmware).resolve()
        # The default limit of every wait: refused here rather than at the
        # first wait.
        _cycles_in(timeout, "a timeout", endless=True)
        program = program or os.environ.get(PROGRAM_VARIABLE)
        if not program:
            raise BoardError("no program: pass program= or set %s" % PROGRAM_VARIABLE)
        self.program = Path(program).resolve()
        why = unstartable(self.program)
        if why:
            raise BoardError("cannot start the program %s: %s; pass program= or set %s" % (
                self.program, why, PROGRAM_VARIABLE))
        self.timeout = timeout
        self.wall_guard = wall_guard
        self._own_workdir = workdir is None
        self.workdir = Path(tempfile.mkdtemp(prefix="qxt-board-") if workdir is None else workdir).resolve()
        self.workdir.mkdir(parents=True, exist_ok=True)
        self._vessa: Optional[VessaClient] = None
        # Whether the board is meant to go on: a wait then runs it; and
        # whether it was let run on its own (run()) and has not been waited
        # for since.
        self._going = run
        self._free = False
        # The run state as the simulation's time events tell it: whether it
        # runs, how many runs began, and whether the last one has stopped.
        self._running = False
        self._runs = 0
        self._stopped_since_run = False
        self._symbols: Optional[Dict[str, Symbol]] = None

        settings: Dict[str, object] = {"qxt_tkb2.tkb2_visualisation.disable-visualisation": 1}
        for index in range(UART_COUNT):
            settings["qxt_tkb2.telnetterminal%d.start_telnet" % index] = 0
            settings["qxt_tkb2.UART%d.out_file" % index] = self.workdir / ("uart%d.txt" % index)
            settings["qxt_tkb2.UART%d.unbuffered_output" % index] = 1
        settings.update(params or {})
        argv = [str(self.program), "-I", "-p"]
        for name, value in settings.items():
            argv += ["-C", "%s=%s" % (name, int(value) if isinstance(value, bool) else value)]
        if restore_checkpoint is not None:
            argv += ["-r", str(Path(restore_checkpoint).resolve())]
        if save_checkpoint is not None:
            argv += ["-s", str(Path(save_checkpoint).resolve())]
        if history:
            argv.append("--history")
        self.command_line: List[str] = argv + list(options) + ["-a", str(self.firmware)]

        self.output = Console(self, "the program's output", FileFeed(self.workdir / OUTPUT_FILE))
        self._uarts = [Uart(self, index, FileFeed(self.workdir / ("uart%d.txt" % index))) for index in range(UART_COUNT)]
        self.cpu = Component(self, "zorvgx9ct")
        self.panel = Panel(self.component("qxt_tkb2.tkb2_visualisation"))
        _live_boards.add(self)
        try:
            self._start()
        except BaseException:
            self.close(grace=0)
            raise

    # ---- The program ------------------------------------------------------------

    def _start(self) -> None:
        self._program = Program(self.command_line, self.workdir, self.workdir / OUTPUT_FILE, self.wall_guard)
        port = int(self._program.await_line(r"Vessa server started listening to port (\d+)").group(1))
        # Every component's instance exists once the program waits for us.
        ready = self._program.await_line(r"simulation stopped until a debugger runs it")
        if _LOAD_FAILED.search(ready.string):
            # The program ends once it has said so.
            raise self._exited()
        try:
            self._vessa = VessaClient(port=port, name="client.qxt_board", timeout=self.wall_guard)
            sources = {s["name"]: s["evSrcId"] for s in self._call(1, "event_getEventSources")}
            self._call(1, "eventStream_create", evSrcId=sources["VESSA_SIMULATION_TIME_EVENT"],
                       ecInstId=self._vessa.inst_id, ecFunc="ec_time")
            # Looked up now, while it exists: once the firmware has ended, the
            # ending program has it no more, and a run-control call then has to
            # find that the program ended, not that the board has no processor.
            self.cpu.instance_id
        except (OSError, VessaError, BoardError):
            # The program waited for us with every instance in place: what
            # fails now fails because it is ending.
            raise self._exited() from None

    @property
    def pid(self) -> int:
        """The program's process id."""
        return self._program.pid

    @property
    def command(self) -> str:
        """The command line, as a shell takes it. Run by hand, the program
        waits for a debugger: add -R to run it without one."""
        return shlex.join(self.command_line)

    def close(self, grace: Optional[float] = None) -> Optional[int]:
        """Ends the program, asking it first (a checkpoint asked for is then
        saved) and killing it after grace seconds (the wall-clock guard by
        default); returns its exit status. Never raises for the program."""
        if self._closed:
            return self.exit_status
        self._closed = True
        _live_boards.discard(self)
        program = self._program
        try:
            if program is not None and program.status() is None and self._vessa is not None and grace != 0:
                try:
                    self._vessa.call(1, "simulation_requestShutdown")
                except (OSError, VessaError):
                    pass
        finally:
            if program is not None:
                self.exit_status = program.end(self.wall_guard if grace is None else grace)
            # The connection closes only after the program ended: the server
            # must not be left sending to a client that went away.
            if self._vessa is not None:
                self._vessa.close()
            if self._own_workdir:
                for console in [self.output] + self._uarts:
                    console.keep()
                shutil.rmtree(self.workdir, ignore_errors=True)
        return self.exit_status

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    # ---- Vessa ------------------------------------------------------------------

    def _exited(self) -> BoardExited:
        """The error for a program that ended (or dropped its debugger), with
        the errors it reported."""
        status = self._program.wait(self.wall_guard)
        self.exit_status = status
        errors = self._program.errors()
        return BoardExited("the program ended with status %s%s" % (
            status, " (%s)" % "; ".join(errors) if errors else ""), status)

    def _call(self, instance: int, method: str, **params) -> object:
        if self._vessa is None or self._closed:
            raise BoardError("the board is closed")
        try:
            result = self._vessa.call(instance, method, **params)
        except (OSError, ConnectionError):
            raise self._exited() from None
        except VessaError as error:
            # An ending program unregisters every instance first.
            if error.code == E_UNKNOWN_INSTANCE_ID:
                raise self._exited() from None
            raise
        self._take_events()
        return result

    def _take_events(self) -> None:
        """Follows the simulation's runs and stops as its time events tell."""
        kept = []
        for message in self._vessa.callbacks:
            if message.get("method") != "ec_time":
                kept.append(message)
                continue
            self._running = bool(message["params"]["fields"].get("RUNNING"))
            if self._running:
                self._runs += 1
            self._stopped_since_run = not self._running
        self._vessa.callbacks[:] = kept

    def _poll(self, seconds: float) -> None:
        """Takes the events that arrive within the time."""
        try:
            self._vessa.poll(seconds)
        except (OSError, ConnectionError):
            raise self._exited() from None
        self._take_events()

    def _settle(self) -> bool:
        """Whether the simulation runs, once every time event up to now has
        arrived, so that the next stop counted is one that comes later."""
        end = time.monotonic() + self.wall_guard
        while True:
            running = self._call(1, "simulationTime_get")["running"]
            if running == self._running:
                return running
            if time.monotonic() > end:
                raise BoardTimeout("the board's run state did not settle within the wall-clock guard of %g s" %
                                   self.wall_guard)
            self._poll(0.002)

    # ---- Running and stopping ------------------------------------------------------

    def run(self) -> None:
        """Lets the board run on its own until stop() or a wait, for a test
        that talks to the firmware from outside meanwhile (a socket, say);
        returns once it runs. A wait that follows counts its limit from where
        the board is when it begins, which depends on the host's speed."""
        self._going = True
        self._free = True
        if self._settle():
            return
        runs = self._runs
        self._call(1, "simulationTime_run")
        try:
            self._until(lambda: self._runs > runs, "the run")
        except BoardExited:
            # It ran, and ended at once: the waits tell of the end.
            pass

    def stop(self) -> None:
        """Stops the board; returns once it stands. It stands until a wait
        or run() lets it go again."""
        self._going = False
        self._stand()

    def _stand(self) -> None:
        """Stops a board that runs on its own; returns once it stands."""
        self._free = False
        if not self._settle():
            return
        self._call(1, "simulationTime_stop")
        end = time.monotonic() + self.wall_guard
        while self._settle():
            if time.monotonic() > end:
                raise BoardTimeout("the board did not stop within the wall-clock guard of %g s" % self.wall_guard)
            self._poll(0.02)

    def _halt(self) -> None:
        """Stops the board after an interrupted wait, whatever the events have
        told so far (the interrupt may have cut the reading of one short),
        and cancels the steps a wait set up. Another Ctrl+C meanwhile does not
        keep it from standing; an ended program stands already."""
        self._going = False
        self._free = False
        if self._closed or self._vessa is None:
            return
        while True:
            try:
                self._call(1, "simulationTime_stop")
                end = time.monotonic() + self.wall_guard
                while self._call(1, "simulationTime_get")["running"]:
                    if time.monotonic() > end:
                        raise BoardTimeout("the board did not stop within the wall-clock guard of %g s" %
                                           self.wall_guard)
                    self._poll(0.02)
                for unit in ("instruction", "cycle"):
                    self.cpu.call("step_setup", steps=0, unit=unit)
            except KeyboardInterrupt:
                continue
            except BoardExited:
                return
            break
        # What the server says holds: a stop's event may be lost.
        self._running = False
        self._stopped_since_run = True

    def _until(self, done: Callable[[], bool], what: str) -> None:
        end = time.monotonic() + self.wall_guard
        while not done():
            left = end - time.monotonic()
            if left <= 0:
                raise BoardTimeout("%s did not happen within the wall-clock guard of %g s (a guard against a "
                                   "hang; simulated time %.6f s)" % (what, self.wall_guard, self.time))
            self._poll(left)

    @property
    def running(self) -> bool:
        """Whether the board runs now: on its own after run(), or in a wait."""
        return self._settle()

    def _limit(self, timeout: Optional[float]) -> Optional[int]:
        """A wait's limit in processor cycles, at least one; None for none.
        Every wait checks its timeout with it before it sets anything up on
        the board."""
        if timeout is None:
            timeout = self.timeout
        cycles = _cycles_in(timeout, "a timeout", endless=True)
        return None if cycles is None else max(1, cycles)

    def _cycles_left(self) -> int:
        return self.cpu.call("step_getRemainingSteps", unit="cycle")

    def _go(self, cycles: Optional[int], what: str, until: float,
            explain: Callable[[], str] = lambda: "") -> Optional[int]:
        """Runs the standing board until it stands again; with cycles, the
        program stops it once that many processor cycles have run. Returns
        the cycles left: 0 when they ran out, more when something else
        stopped it first (a breakpoint, a step); None without cycles. Raises
        BoardExited once the program has ended, and BoardTimeout at until,
        the wall-clock guard's end."""
        if cycles is not None:
            self.cpu.call("step_setup", steps=cycles, unit="cycle")
        runs = self._runs
        self._call(1, "simulationTime_run")
        # A stop whose event was on its way before this run is not its stop.
        while self._runs == runs or not self._stopped_since_run:
            left = until - time.monotonic()
            if left <= 0:
                raise BoardTimeout("no %s within the wall-clock guard of %g s (a guard against a hang; simulated "
                                   "time now %.6f s)\n%s" % (what, self.wall_guard, self.time, explain()))
            self._poll(left)
        if cycles is None:
            return None
        left = self._cycles_left()
        if left:
            self.cpu.call("step_setup", steps=0, unit="cycle")
        return left

    @staticmethod
    def _ended_before(exited: BoardExited, what: str, explain: Optional[Callable[[], str]] = None) -> BoardExited:
        return BoardExited("%s before %s%s" % (exited, what, "\n" + explain() if explain else ""), exited.status)

    @_stands_when_interrupted
    def _wait_for(self, found: Callable[[], Optional[T]], timeout: Optional[float], what: str,
                  explain: Callable[[], str]) -> T:
        """Runs the board until found() gives something, at most timeout
        seconds of simulated time, looking where each stretch of the run
        ends; the board stands there afterwards and goes on at the next
        wait."""
        limit = self._limit(timeout)
        result = found()
        if result is not None:
            return result
        until = time.monotonic() + self.wall_guard
        ran = 0
        look = FIRST_LOOK
        try:
            self._stand()
            while True:
                stretch = look if limit is None else min(look, limit - ran)
                left = self._go(stretch, what, until, explain)
                result = found()
                if result is not None:
                    self._going = True
                    return result
                self._going = False
                if left:
                    raise BoardStopped("the board stopped at PC 0x%x before %s\n%s" % (self.pc, what, explain()))
                ran += stretch
                if limit is not None and ran >= limit:
                    raise BoardTimeout("no %s within %g s of simulated time (now %.6f s)\n%s" % (
                        what, limit / CORE_HZ, self.time, explain()))
                look = min(2 * look, LONGEST_LOOK)
        except BoardExited as exited:
            # What the consoles received before the end counts.
            result = found()
            if result is not None:
                return result
            raise self._ended_before(exited, what, explain) from None

    @_stands_when_interrupted
    def wait_exit(self, timeout: Optional[float] = None) -> int:
        """Runs the board until the program ends (the firmware's exit through
        semihosting) and returns its exit status; timeout in seconds of
        simulated time."""
        what = "the end of the program"
        limit = self._limit(timeout)
        try:
            if self._program.status() is None:
                self._stand()
                if self._go(limit, what, time.monotonic() + self.wall_guard) == 0:
                    raise BoardTimeout("no end of the program within %g s of simulated time (now %.6f s)" % (
                        limit / CORE_HZ, self.time))
                raise BoardStopped("the board stopped at PC 0x%x before %s" % (self.pc, what))
        except BoardExited as exited:
            if exited.status is None:
                raise
        status = self._program.wait(self.wall_guard)
        self.close()
        return status

    @_stands_when_interrupted
    def wait_stop(self, timeout: Optional[float] = None) -> None:
        """Waits until the board stands (a breakpoint, say), at most timeout
        seconds of simulated time: a board let run on its own (run()) is
        waited for, one that goes (run=True, or after a match) runs until it
        stops, and one that stands returns at once."""
        what = "a stop"
        limit = self._limit(timeout)
        try:
            if self._free:
                self._free = False
                left = None
                if self._settle():
                    # Its limit counts from now.
                    if limit is not None:
                        self.cpu.call("step_setup", steps=limit, unit="cycle")
                    self._until(lambda: not self._running, what)
                    left = None if limit is None else self._cycles_left()
                    if left:
                        self.cpu.call("step_setup", steps=0, unit="cycle")
            elif self._going:
                left = self._go(limit, what, time.monotonic() + self.wall_guard)
            else:
                return
        except BoardExited as exited:
            raise self._ended_before(exited, what) from None
        self._going = False
        if left == 0:
            raise BoardTimeout("the board did not stop within %g s of simulated time" % (limit / CORE_HZ))

    @_stands_when_interrupted
    def wait_sim(self, seconds: float) -> None:
        """Runs the board for that many seconds of simulated time (0 or more,
        rounded to the processor's cycle) and leaves it standing there,
        exactly where a run that never stopped would be. Raises
        BoardStopped when something else stopped it first, TypeError for what
        is no number of seconds and ValueError for a negative or endless one
        or one of more than 2**64-1 cycles."""
        cycles = _cycles_in(seconds, "wait_sim")
        self.stop()
        if cycles == 0:
            return
        left = self._run_standing(cycles, "%g s of simulated time" % seconds)
        if left:
            raise BoardStopped("the board stopped at PC 0x%x %g s short of the %g s" % (
                self.pc, left / CORE_HZ, seconds))

    def _run_standing(self, cycles: Optional[int], what: str) -> Optional[int]:
        """Runs the stopped board until it stands again, at most cycles
        processor cycles; returns the cycles left, as _go does."""
        try:
            return self._go(cycles, what, time.monotonic() + self.wall_guard)
        except BoardExited as exited:
            raise self._ended_before(exited, what) from None

    @_stands_when_interrupted
    def step(self, instructions: int = 1, timeout: Optional[float] = None) -> int:
        """Executes that many instructions (0 to 2**64-1) and stops; returns
        the PC. Raises TypeError for what is no whole number and ValueError
        for a count outside that range, and so for the timeout."""
        if not isinstance(instructions, numbers.Integral) or isinstance(instructions, bool):
            raise TypeError("step takes a whole number of instructions, not %r" % (instructions,))
        if not 0 <= instructions <= MOST_STEPS:
            raise ValueError("step takes 0 to 2**64-1 instructions, not %d" % instructions)
        instructions = int(instructions)
        limit = self._limit(timeout)
        self.stop()
        if instructions == 0:
            return self.pc
        self.cpu.call("step_setup", steps=instructions, unit="instruction")
        ran_out = self._run_standing(limit, "the step") == 0
        left = self.cpu.call("step_getRemainingSteps", unit="instruction")
        if left:
            self.cpu.call("step_setup", steps=0, unit="instruction")
            if ran_out:
                raise BoardTimeout("%d of the %d instructions did not run within %g s of simulated time" % (
                    left, instructions, limit / CORE_HZ))
            raise BoardStopped("the board stopped at PC 0x%x, %d instructions short of the step" % (self.pc, left))
        return self.pc

    @_stands_when_interrupted
    def run_to(self, where: Where, timeout: Optional[float] = None) -> None:
        """Runs until the processor is about to execute the function (by
        name) or the address; it stands there afterwards."""
        address = self.code_address(where)
        limit = self._limit(timeout)
        self.stop()
        breakpoint = self.add_breakpoint(address)
        try:
            ran_out = self._run_standing(limit, "reaching %s" % where) == 0
        finally:
            self.remove_breakpoint(breakpoint)
        if ran_out:
            raise BoardTimeout("the board did not reach %s within %g s of simulated time (PC 0x%x)" % (
                where, limit / CORE_HZ, self.pc))
        if self.pc != address:
            raise BoardStopped("the board stopped at PC 0x%x before reaching %s" % (self.pc, where))

    def add_breakpoint(self, where: Where) -> int:
        """A breakpoint at a function or address; the run stops there."""
        return self.cpu.call("breakpoint_set", type="code", address=self.code_address(where), spaceId=0)

    def remove_breakpoint(self, breakpoint: int) -> None:
        """Removes the breakpoint that add_breakpoint returned."""
        self.cpu.call("breakpoint_delete", bptId=breakpoint)

    def reset(self) -> None:
        """Resets the whole board; it stands afterwards, and the firmware
        starts from its reset when the board runs again."""
        self.stop()
        # The UARTs make their files afresh: what they held stays in the
        # transcripts.
        for uart in self._uarts:
            uart.feed.set_aside()
        self._call(1, "simulation_reset")

    # ---- The run's history ---------------------------------------------------------

    def _history(self, command: str) -> str:
        try:
            return self._call(1, "history_command", command=command)
        except VessaError as error:
            if error.code == E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE:
                raise BoardError("the board keeps no history: start it with history=True") from None
            raise

    def moments(self) -> List[Moment]:
        """The moments the run's history keeps, oldest first: the first is
        where the history starts (the reset, unless the oldest moments went
        beyond the history's memory limit)."""
        return parse_moments(self._history("snapshot"))

    def goto(self, where: Union[int, Moment]) -> None:
        """Moves the run to an instruction count, or to a moment that
        moments() listed, without restarting the program: back, or forward,
        anywhere from the history's start. The board stands there
        afterwards, and running on from there replays the run as it went:
        the same instructions, registers, memory and characters typed, and
        no console output twice. Breakpoints on the way do not stop it.
        Raises BoardError with the history's reason when it cannot go there
        (before the history's start, say), and TypeError or ValueError for
        what is neither an instruction count nor a moment."""
        if isinstance(where, Moment):
            instructions = where.instructions
        elif isinstance(where, numbers.Integral) and not isinstance(where, bool):
            instructions = int(where)
        else:
            raise TypeError("goto takes an instruction count or a Moment, not %r" % (where,))
        if instructions < 0:
            raise ValueError("an instruction count is 0 or more, not %d" % instructions)
        self.stop()
        try:
            answer = self._history("goto %d" % instructions)
            # The move's run and stop are behind it once the state settles.
            self._settle()
        except BoardExited as exited:
            raise BoardExited("the program ended with status %s before instruction %d" % (
                exited.status, instructions), exited.status) from None
        if not answer.startswith("at instruction "):
            raise BoardError("cannot go to instruction %d: %s" % (
                instructions, answer.strip().split(": ", 1)[-1]))

    # ---- State ------------------------------------------------------------------

    @property
    def time(self) -> float:
        """Simulated time in seconds, where the processor stands: after a
        step as after a wait, and as the history's moments give it. Within
        its quantum the processor runs ahead of the rest of the board."""
        now = self.cpu.call("ownTime_get")
        return now["ticks"] / now["tickHz"]

    @property
    def instruction_count(self) -> int:
        """The instructions the processor has executed."""
        return self.cpu.call("step_getStepCounterValue", unit="instruction")

    @property
    def pc(self) -> int:
        """The processor's program counter."""
        return self.read_register("PC")

    def read_register(self, name: str) -> int:
        """A processor register by name ("R0", "SP", "PC", "XPSR" ...)."""
        return self.cpu.read_register(name)

    def write_register(self, name: str, value: int) -> None:
        """Sets a processor register by name."""
        self.cpu.write_register(name, value)

    @property
    def symbols(self) -> Dict[str, Symbol]:
        """The firmware's symbols, by name."""
        if self._symbols is None:
            self._symbols = read_symbols(self.firmware)
        return self._symbols

    def address(self, where: Where) -> int:
        """The address of a symbol (a function's first instruction), or the
        address given."""
        if isinstance(where, int):
            return where
        if where not in self.symbols:
            raise BoardError("%s has no symbol %s" % (self.firmware.name, where))
        return self.symbols[where].address

    def code_address(self, where: Where) -> int:
        """The address of a function's first instruction, or of the address
        given, without the Thumb bit."""
        return self.address(where) & ~1

    def read_memory(self, where: Where, size: int) -> bytes:
        """size bytes of the processor's view of memory, from a symbol or an
        address."""
        return self.cpu.read_memory(self.address(where), size)

    def write_memory(self, where: Where, data: bytes) -> None:
        """Writes the bytes into the processor's view of memory, at a symbol
        or an address."""
        self.cpu.write_memory(self.address(where), data)

    def read_u32(self, where: Where) -> int:
        """A little-endian 32-bit word at a symbol or an address."""
        return struct.unpack("<I", self.read_memory(where, 4))[0]

    def write_u32(self, where: Where, value: int) -> None:
        """Writes a little-endian 32-bit word at a symbol or an address."""
        self.write_memory(where, struct.pack("<I", value))

    def uart(self, index: int) -> Uart:
        """UART0, UART1 or UART2's console."""
        return self._uarts[index]

    @property
    def uarts(self) -> List[Uart]:
        """The three UARTs' consoles."""
        return list(self._uarts)

    def component(self, path: str) -> Component:
        """A component by its path below the top, as --list-params names it
        ("qxt_tkb2.UART0")."""
        return Component(self, path)

    def __repr__(self) -> str:
        if self._closed:
            state = "ended %s" % self.exit_status
        else:
            state = "live" if self._program is not None else "not started"
        return "<Board %s, %s>" % (self.firmware.name if self.firmware else "?", state)
