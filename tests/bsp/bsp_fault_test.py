#!/usr/bin/env python3
"""A program of one's own that faults, or takes an exception, without a
handler of its own: the board support folder's default handler names the
exception, the stacked PC, LR and xPSR and the stack they were found on
(whichever of the four: the handler's state's or, for a Secure handler, the
Non-secure state's, main or process), the fault status registers, SFSR and
SFAR in a Secure handler, and ends the run with status 128 + its number.
The faulting instruction sits at the image's symbol fault_load or
fault_call, with LR holding 0x0badc0df.

bsp_fault_test.py CASE PROGRAM NM FIRMWARE_DIR [interpreted]
"""

import re
import subprocess
import sys

FAULT_LR = 0x0BADC0DF
SECURE = "pair/secure.elf"
# The hole in the peripheral region that the Secure images read, and the
# Secure RAM that the Non-secure ones read.
HOLE = 0x50003000
SECURE_RAM = 0x30000000

# Per case: the images (the last one is started), the exception's number,
# where the frame is (the symbol of the instruction its PC names and what
# the PC lies past it, and the stack), or the line said instead, and the
# fault status registers that must read so (None: no such line).
CASES = {
    "secure_main_stack": (["main_stack/fault.elf"], 3, ("fault_load", 0, "MSP_S"),
                          {"CFSR": 0x8200, "HFSR": 0x40000000, "BFAR": HOLE, "SFSR": 0}),
    "secure_process_stack": (["process_stack/fault.elf"], 3, ("fault_load", 0, "PSP_S"),
                             {"CFSR": 0x8200, "HFSR": 0x40000000, "BFAR": HOLE, "SFSR": 0}),
    "secure_stack_overflow": (["stack_overflow/fault.elf"], 3, "no frame on PSP_S: stacking it faulted",
                              {"CFSR": 0x100000, "HFSR": 0x40000000, "SFSR": 0}),
    # The Non-secure image's SecureFault, taken by the Secure image's HardFault.
    "nonsecure_frame_main_stack": (["pair/secure_memory.elf", SECURE], 3, ("fault_load", 0, "MSP_NS"),
                                   {"CFSR": 0, "HFSR": 0x40000000, "SFSR": 0x48, "SFAR": SECURE_RAM}),
    "nonsecure_frame_process_stack": (["pair/secure_memory_process_stack.elf", SECURE], 3,
                                      ("fault_load", 0, "PSP_NS"),
                                      {"CFSR": 0, "HFSR": 0x40000000, "SFSR": 0x48, "SFAR": SECURE_RAM}),
    # The Non-secure image's own UsageFault, enabled.
    "nonsecure_fault": (["pair/undefined.elf", SECURE], 6, ("fault_load", 0, "MSP_NS"), {"CFSR": 0x10000}),
    # The Non-secure image's own SVCall: its PC is the call's return address.
    "nonsecure_handler_main_stack": (["pair/supervisor_call.elf", SECURE], 11, ("fault_call", 2, "MSP_NS"), None),
    "nonsecure_handler_process_stack": (["pair/supervisor_call_process_stack.elf", SECURE], 11,
                                        ("fault_call", 2, "PSP_NS"), None),
    # A Non-secure interrupt on top of Secure code.
    "secure_frame_in_nonsecure_handler": (["pair/interrupt_in_secure.elf", SECURE], 30,
                                          "the frame is on a Secure stack, which Non-secure code cannot read", None),
}

FRAME = re.compile(r"^  PC=0x([0-9a-f]{8}) LR=0x([0-9a-f]{8}) xPSR=0x([0-9a-f]{8}), stacked on (\w+)$")
STATUS = re.compile(r"^ ((?: \w+=0x[0-9a-f]{8})+)$")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def symbol(nm, image, name):
    listing = subprocess.run([nm, image], stdout=subprocess.PIPE, text=True, check=True).stdout
    found = re.search(r"^([0-9a-f]+) T %s$" % name, listing, re.M)
    if not found:
        fail("%s has no symbol %s" % (image, name))
    return int(found.group(1), 16)


def main():
    case, program, nm, firmware_dir = sys.argv[1:5]
    interpreted = sys.argv[5:] == ["interpreted"]
    images, number, frame, status = CASES[case]
    images = ["%s/%s" % (firmware_dir, image) for image in images]
    argv = [program, "--console", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
            "-C", "qxt_tkb2.telnetterminal2.start_telnet=0"]
    if interpreted:
        argv += ["-C", "zorvgx9ct.translation-enable=0"]
    for image in images:
        argv += ["-a", image]
    run = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    lines = run.stdout.splitlines()
    if run.returncode != 128 + number:
        fail("the run ended with status %d, not %d:\n%s" % (run.returncode, 128 + number, run.stdout))
    try:
        at = lines.index("unexpected exception %03d" % number)
    except ValueError:
        fail("no line \"unexpected exception %03d\":\n%s" % (number, run.stdout))
    report = lines[at + 1:at + 3]
    if isinstance(frame, str):
        if report[0] != "  " + frame:
            fail("the report says %r, not %r" % (report[0], frame))
    else:
        name, past, stack = frame
        found = FRAME.match(report[0])
        if not found:
            fail("no stacked registers after the exception's line:\n%s" % run.stdout)
        pc, lr, xpsr = (int(found.group(i), 16) for i in (1, 2, 3))
        expected_pc = symbol(nm, images[0], name) + past
        if (pc, lr, found.group(4)) != (expected_pc, FAULT_LR, stack):
            fail("the report says PC 0x%08x, LR 0x%08x on %s; the program stood at 0x%08x with LR 0x%08x on %s" %
                 (pc, lr, found.group(4), expected_pc, FAULT_LR, stack))
        # Thumb, in Thread mode.
        if xpsr & 0x010001FF != 0x01000000:
            fail("the stacked xPSR 0x%08x is not Thread mode's in Thumb state" % xpsr)
    found = STATUS.match(report[1]) if len(report) > 1 else None
    if status is None:
        if found:
            fail("an exception that is no fault has no fault status:\n%s" % run.stdout)
    else:
        if not found:
            fail("no fault status after the frame:\n%s" % run.stdout)
        fields = {name: int(value, 16) for name, value in re.findall(r"(\w+)=0x([0-9a-f]{8})", found.group(1))}
        # A Secure handler adds the Secure fault status.
        names = ["CFSR", "HFSR", "MMFAR", "BFAR"] + (["SFSR", "SFAR"] if "SFSR" in status else [])
        if list(fields) != names:
            fail("the fault status names %s, not %s" % (list(fields), names))
        for name, value in status.items():
            if fields[name] != value:
                fail("%s reads 0x%08x, not 0x%08x:\n%s" % (name, fields[name], value, run.stdout))
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
