"""A test that talks to the firmware: the echo firmware (tests/firmware/echo.c)
prompts on UART0 and answers each line typed into it with "echo: " and the
line; "quit" ends the run with status 0."""


def test_echoes_a_line(board):
    b = board("echo.elf")
    b.uart(0).expect(r"login: ")
    b.uart(0).write("hello\r")
    assert b.uart(0).expect(r"echo: (\w+)\r\n").group(1) == "hello"
    b.uart(0).write("quit\r")
    assert b.wait_exit() == 0
