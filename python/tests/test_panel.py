"""The front panel: LEDs, switches, buttons and the LCD's picture."""

import struct
import zlib


def test_the_lcd_picture_leds_switches_and_buttons(board, tmp_path):
    # The panel firmware draws a red and a blue rectangle on the LCD, lights
    # user LEDs 0 and 7, and reports what the switches and buttons read.
    b = board("window_panel.elf", run=False)
    b.run_to("panel_drawn")
    assert b.panel.leds == 0x81
    frame = b.panel.lcd()
    assert (frame.width, frame.height) == (320, 240)
    assert frame.rgb(50, 50) == (255, 0, 0)
    assert frame.rgb(250, 150) == (0, 0, 255)
    assert frame.rgb(0, 0) == (0, 0, 0)
    assert frame == b.panel.lcd()

    png = frame.save(tmp_path / "lcd.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", png[16:24])
    assert (width, height) == (320, 240)
    rows = zlib.decompress(png[png.index(b"IDAT") + 4:png.index(b"IEND") - 8])
    row = 50 * (1 + 320 * 3)
    assert rows[row + 1 + 50 * 3:row + 1 + 51 * 3] == bytes([255, 0, 0])

    b.panel.switches = 0x05
    b.panel.press(0)
    b.panel.press(1)
    b.panel.release(0)
    assert (b.panel.switches, b.panel.buttons) == (0x05, 0x2)
    b.output.expect(r"panel: DIP switches 0x05, push buttons 0x2, pen up")
    assert b.wait_exit() == 0


def test_the_fpga_leds_follow_the_demos_ticks(board):
    # Ticks come a little after each tenth of a second.
    b = board("demo.elf", run=False)
    seen = []
    for seconds in (0.15, 0.1, 0.1):
        b.wait_sim(seconds)
        seen.append(b.panel.fpga_leds)
    assert seen == [2, 1, 2]
