"""Tests of the board's demo firmware (tests/firmware/demo.c), as a firmware
team writes them: it greets over UART0, moves a light along the FPGA LEDs on
eight timer ticks ten times a second, says goodbye and ends with status 0."""

import re


def test_greets_and_ends_well(board):
    b = board("demo.elf")
    b.uart(0).expect(r"Hello from the QXT_TKB2 board!", timeout=2)
    assert b.uart(0).expect(r"tick (\d+)").group(1) == "1"
    assert b.wait_exit() == 0
    assert b.uart(0).transcript.endswith("Goodbye.\n")


def test_the_light_moves_along_the_fpga_leds(board):
    b = board("demo.elf", run=False)
    seen = []
    for seconds in (0.15, 0.1, 0.1, 0.1):
        b.wait_sim(seconds)
        seen.append(b.panel.fpga_leds)
    assert seen == [0b10, 0b01, 0b10, 0b01]
    shown = re.findall(r"LEDs (\S+)", b.uart(0).transcript)
    assert shown == ["*.", ".*", "*.", ".*"]


def test_the_timer_interrupt_comes_ten_times_a_second(board):
    b = board("demo.elf", run=False)
    b.add_breakpoint("timer_tick")
    times = []
    for tick in range(3):
        b.run()
        b.wait_stop()
        assert b.read_u32("ticks") == tick
        times.append(b.time)
    # In simulated time: the same on any machine, at any load.
    assert [round(later - earlier, 3) for earlier, later in zip(times, times[1:])] == [0.1, 0.1]


def test_a_saved_moment_goes_on_as_the_run_never_stopped(board, tmp_path):
    first = board("demo.elf", run=False, save_checkpoint=tmp_path / "saved")
    first.wait_sim(0.35)
    first.close()
    later = board("demo.elf", run=False, restore_checkpoint=tmp_path / "saved")
    later.uart(0).expect(r"tick 4: LEDs \.\*")
    assert later.wait_exit() == 0
