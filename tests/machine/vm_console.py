#!/usr/bin/env python3
"""Drives a guest's serial console from this machine, as a user at a serial terminal would.

    vm_console.py SOCKET TRANSCRIPT < STEPS

connects to the QEMU chardev socket SOCKET (waiting for QEMU to make it), writes everything the
guest sends to TRANSCRIPT, keeps an 80 x 25 screen of it (the control sequences of vt100 and the
linux console that curses sends), and follows STEPS, one a line:

    section NAME        the steps up to the next section belong together: when one of them fails,
                        Esc, Esc is sent (the program's Quit) and the steps go on at the next one
    output TEXT         wait until TEXT has come in what the guest sent since the last output
                        waited for, control sequences taken out (lines the guest's shell printed)
    screen TEXT         wait until the screen shows TEXT on one of its rows
    send KEYS           send KEYS, with Python escapes (\\x1b[[B is F2 on a linux console)
    deadline SECONDS    the longest wait of the steps that follow (30 s unless set)
    # ...               a comment

Readings of the guest's clock that clock_probe stamps sends (SOH, nanoseconds, label) are set
against this machine's CLOCK_REALTIME as each SOH arrives: TRANSCRIPT.stamps gets a line
"LABEL GUEST_NS HOST_NS" for each.

Every wait lasts at most 30 s unless a deadline step says otherwise. After the last step it
reads on until the guest powers off (QEMU closes the socket), at most 120 s. Exit status 1 when a
wait ran out (the step, the section and the screen are printed), 0 otherwise.
"""
import codecs
import re
import socket
import sys
import time

step_wait = 30.0
END_WAIT = 120.0
ROWS, COLUMNS = 25, 80

# For the output steps: CSI sequences, character set choices (ESC ( B), other escapes and OSC;
# then control characters but tab and line ends.
ESCAPE = r"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()*+].|\x1b\][^\x07]*\x07|\x1b[^\[()*+\]]"
COMPLETE_ESCAPE = re.compile(ESCAPE)
CONTROL = re.compile(ESCAPE + r"|[\x00-\x08\x0e-\x1f]")
STAMP = re.compile(r"\x01(-?\d+) (\S+)\r?\n")


class Screen:
    """The part of a VT100 (and of the linux console) that curses drives: printing with wrap at
    the last column, cursor movement, erasing, inserting and deleting, a scrolling region."""

    def __init__(self):
        self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0
        self.wrap_pending = False
        self.top, self.bottom = 0, ROWS - 1
        self.saved = (0, 0)
        self.state = "text"
        self.sequence = ""

    def rows(self):
        return ["".join(r).rstrip() for r in self.cells]

    def _scroll_up(self):
        del self.cells[self.top]
        self.cells.insert(self.bottom, [" "] * COLUMNS)

    def _scroll_down(self):
        del self.cells[self.bottom]
        self.cells.insert(self.top, [" "] * COLUMNS)

    def _line_feed(self):
        if self.row == self.bottom:
            self._scroll_up()
        elif self.row < ROWS - 1:
            self.row += 1

    def _put(self, ch):
        if self.wrap_pending:
            self.column = 0
            self._line_feed()
            self.wrap_pending = False
        self.cells[self.row][self.column] = ch
        if self.column == COLUMNS - 1:
            self.wrap_pending = True
        else:
            self.column += 1

    def _move(self, row, column):
        self.row = max(0, min(ROWS - 1, row))
        self.column = max(0, min(COLUMNS - 1, column))
        self.wrap_pending = False

    def _csi(self, body, final):
        private = body.startswith("?")
        numbers = [int(p) if p.isdigit() else None for p in body.lstrip("?>").split(";")] if body else []

        def n(i=0, default=1):
            value = numbers[i] if i < len(numbers) else None
            return default if value in (None, 0) and default == 1 else (default if value is None else value)

        r, c = self.row, self.column
        if private or final in "hlmnqt":
            return  # modes, attributes, reports: nothing on the screen
        if final == "A":
            self._move(r - n(), c)
        elif final in "Be":
            self._move(r + n(), c)
        elif final in "Ca":
            self._move(r, c + n())
        elif final == "D":
            self._move(r, c - n())
        elif final == "E":
            self._move(r + n(), 0)
        elif final == "F":
            self._move(r - n(), 0)
        elif final in "G`":
            self._move(r, n() - 1)
        elif final in "Hf":
            self._move(n(0) - 1, n(1) - 1)
        elif final == "d":
            self._move(n() - 1, c)
        elif final == "J":
            mode = n(0, 0)
            if mode == 0:
                self.cells[r][c:] = [" "] * (COLUMNS - c)
                for i in range(r + 1, ROWS):
                    self.cells[i] = [" "] * COLUMNS
            elif mode == 1:
                self.cells[r][: c + 1] = [" "] * (c + 1)
                for i in range(r):
                    self.cells[i] = [" "] * COLUMNS
            else:
                self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        elif final == "K":
            mode = n(0, 0)
            if mode == 0:
                self.cells[r][c:] = [" "] * (COLUMNS - c)
            elif mode == 1:
                self.cells[r][: c + 1] = [" "] * (c + 1)
            else:
                self.cells[r] = [" "] * COLUMNS
        elif final == "X":
            k = min(n(), COLUMNS - c)
            self.cells[r][c : c + k] = [" "] * k
        elif final == "@":
            line = self.cells[r]
            self.cells[r] = (line[:c] + [" "] * n() + line[c:])[:COLUMNS]
        elif final == "P":
            line = self.cells[r]
            self.cells[r] = line[:c] + line[c + n() :] + [" "] * min(n(), COLUMNS - c)
            self.cells[r] = self.cells[r][:COLUMNS]
        elif final in "LM" and self.top <= r <= self.bottom:
            for _ in range(n()):
                if final == "L":
                    del self.cells[self.bottom]
                    self.cells.insert(r, [" "] * COLUMNS)
                else:
                    del self.cells[r]
                    self.cells.insert(self.bottom, [" "] * COLUMNS)
        elif final == "r":
            self.top, self.bottom = n(0) - 1, (n(1, ROWS) if len(numbers) > 1 else ROWS) - 1
            self._move(0, 0)
        elif final == "S":
            for _ in range(n()):
                self._scroll_up()
        elif final == "T":
            for _ in range(n()):
                self._scroll_down()

    def feed(self, text):
        for ch in text:
            if self.state == "escape":
                if ch == "[":
                    self.state, self.sequence = "csi", ""
                elif ch in "()*+#":
                    self.state = "skip one"
                elif ch == "]":
                    self.state = "osc"
                else:
                    self.state = "text"
                    if ch == "7":
                        self.saved = (self.row, self.column)
                    elif ch == "8":
                        self._move(*self.saved)
                    elif ch == "D":
                        self._line_feed()
                    elif ch == "E":
                        self.column = 0
                        self._line_feed()
                    elif ch == "M":
                        if self.row == self.top:
                            self._scroll_down()
                        else:
                            self._move(self.row - 1, self.column)
                    elif ch == "c":
                        self.__init__()
            elif self.state == "csi":
                if "@" <= ch <= "~":
                    self.state = "text"
                    self._csi(self.sequence, ch)
                else:
                    self.sequence += ch
            elif self.state == "skip one":
                self.state = "text"
            elif self.state == "osc":
                if ch in "\x07\x9c":
                    self.state = "text"
            elif ch == "\x1b":
                self.state = "escape"
            elif ch == "\r":
                self._move(self.row, 0)
            elif ch in "\n\x0b\x0c":
                self._line_feed()
                self.wrap_pending = False
            elif ch == "\b":
                self._move(self.row, self.column - 1)
            elif ch == "\t":
                self._move(self.row, (self.column // 8 + 1) * 8)
            elif ch >= " " and ch != "\x7f":
                self._put(ch)


class Console:
    def __init__(self, path, transcript):
        deadline = time.monotonic() + 30
        while True:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.transcript = open(transcript, "wb")
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.output = ""  # what the guest sent, control sequences taken out
        self.held = ""  # an escape sequence not yet complete
        self.mark = 0  # where the next output step starts looking
        self.screen = Screen()
        self.closed = False
        self.stamps = open(transcript + ".stamps", "w")
        self.stamp_text = ""  # from the last SOH on, until its line is complete
        self.stamp_arrivals = []

    def pump(self, seconds):
        """Reads what comes within `seconds`; False once the guest has gone."""
        if self.closed:
            return False
        self.sock.settimeout(max(seconds, 0.001))
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        except OSError:
            data = b""
        arrived = time.clock_gettime_ns(time.CLOCK_REALTIME)
        if not data:
            self.closed = True
            return False
        self.transcript.write(data)
        self.transcript.flush()
        text = self.decoder.decode(data)
        self._note_stamps(text, arrived)
        self.screen.feed(text)
        text = self.held + text
        self.held = ""
        start = text.rfind("\x1b")
        if start >= 0 and len(text) - start < 64 and not COMPLETE_ESCAPE.match(text, start):
            text, self.held = text[:start], text[start:]
        self.output += CONTROL.sub("", text)
        return True

    def _note_stamps(self, text, arrived):
        if "\x01" not in text and not self.stamp_arrivals:
            return
        self.stamp_arrivals += [arrived] * text.count("\x01")
        self.stamp_text += text[text.find("\x01") :] if not self.stamp_text else text
        while self.stamp_arrivals:
            match = STAMP.search(self.stamp_text)
            if not match:
                break
            self.stamps.write(f"{match.group(2)} {match.group(1)} {self.stamp_arrivals.pop(0)}\n")
            self.stamps.flush()
            self.stamp_text = self.stamp_text[match.end() :]
        if not self.stamp_arrivals:
            self.stamp_text = ""

    def wait(self, found, seconds=None):
        deadline = time.monotonic() + (step_wait if seconds is None else seconds)
        while not found():
            left = deadline - time.monotonic()
            if left <= 0 or (not self.pump(min(left, 0.2)) and self.closed):
                return found()
        return True

    def wait_output(self, wanted):
        def found():
            at = self.output.find(wanted, self.mark)
            if at >= 0:
                self.mark = at + len(wanted)
            return at >= 0

        return self.wait(found)

    def wait_screen(self, wanted):
        return self.wait(lambda: any(wanted in row for row in self.screen.rows()))

    def send(self, keys):
        try:
            self.sock.sendall(keys.encode("utf-8"))
        except OSError:
            self.closed = True

    def finish(self, seconds=END_WAIT):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.pump(0.5):
            pass
        self.transcript.close()
        self.stamps.close()
        return self.closed


def main():
    path, transcript = sys.argv[1], sys.argv[2]
    console = Console(path, transcript)
    failed = False
    section = ""
    skipping = False
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "deadline":
            global step_wait
            step_wait = float(rest)
            continue
        if word == "section":
            section, skipping = rest, False
            continue
        if skipping:
            continue
        if word == "output":
            ok = console.wait_output(rest)
        elif word == "screen":
            ok = console.wait_screen(rest)
        elif word == "send":
            console.send(rest.encode("latin-1").decode("unicode_escape"))
            ok = True
        else:
            sys.stderr.write(f"vm_console: unknown step [{line}]\n")
            return 2
        if not ok:
            failed = True
            skipping = True
            rows = "\n".join(f"{i + 1:2} |{r}" for i, r in enumerate(console.screen.rows()))
            sys.stderr.write(f"vm_console: {section}: [{rest}] did not come within {step_wait:.0f}s; the screen:\n"
                             f"{rows}\n")
            # Out of the program, if it still listens, so that the next section can start: Esc
            # for the Quit menu and, once it shows, Esc again (two at once would be one key).
            console.send("\x1b")
            console.wait(lambda: any("Esc. Quit" in row for row in console.screen.rows()), 5.0)
            console.send("\x1b")
    if not console.finish():
        sys.stderr.write("vm_console: the guest did not power off\n")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
