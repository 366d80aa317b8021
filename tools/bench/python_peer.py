#!/usr/bin/env python3
"""A STARS client window in Python: the peer that bench_endtoend measures Ostrelle against.

Written as a PyQt5 program on a Python STARS client library is written: the library reads the socket
line by line in a thread of its own, splits each line into sender, receiver, command and value, and
hands it to a callback; the window turns the callback into a Qt signal (the thread may not touch a
widget) and shows every value in a label of its own, one for each controller's present and set value.

bench_endtoend starts it and drives it on standard input, one command a line:
    expect N    answers "ok"; once N more value lines have been shown and painted it prints "done"
Standard output: "ready" once logged in with the window shown, then the answers above.
"""
import argparse
import socket
import sys
import threading

from PyQt5.QtCore import QObject, QSocketNotifier, pyqtSignal
from PyQt5.QtWidgets import QApplication, QGridLayout, QLabel, QWidget


class StarsMessage:
    """One received line: "H2_8500.1>Ostrelle @GetPresentValue 12.5"."""

    def __init__(self, line):
        head, _, rest = line.partition(" ")
        self.nodefrom, _, self.nodeto = head.partition(">")
        self.command, _, self.value = rest.partition(" ")

    def __repr__(self):
        return "StarsMessage(%r, %r, %r, %r)" % (self.nodefrom, self.nodeto, self.command, self.value)


class StarsInterface:
    """A STARS client: logs in with a key from the node's key file, sends lines, and reads lines in a
    thread of its own, calling the handler with each one."""

    def __init__(self, nodename, host="localhost", keyfile=None, port=6057):
        self.nodename = nodename
        self.host = host
        self.port = port
        with open(keyfile or nodename + ".key", encoding="latin-1") as f:
            self.keys = f.read().split()
        self.sock = None
        self.reader = None
        self.thread = None

    def connect(self):
        self.sock = socket.create_connection((self.host, self.port))
        self.reader = self.sock.makefile("r", encoding="latin-1", newline="\n")
        number = int(self.reader.readline().strip())
        self.send("%s %s" % (self.nodename, self.keys[number % len(self.keys)]))
        answer = self.reader.readline().strip()
        if "Er:" in answer:
            raise ConnectionError(answer)

    def send(self, line):
        self.sock.sendall((line + "\n").encode("latin-1"))

    def receive(self):
        line = self.reader.readline()
        if not line:
            return None
        return StarsMessage(line.strip())

    def callback(self, handler):
        def loop():
            while True:
                message = self.receive()
                if message is None:
                    return
                handler(message)

        self.thread = threading.Thread(target=loop, daemon=True)
        self.thread.start()


class Window(QWidget):
    received = pyqtSignal(object)

    NODES = ["H2_8500.1", "NO_8500.1", "CO_8500.1", "C3H6_8500.1", "O2_8500.1", "He_8500.1"]

    def __init__(self):
        super().__init__()
        self.setWindowTitle("STARS flow controllers")
        layout = QGridLayout(self)
        self.present = {}
        self.setting = {}
        for row, node in enumerate(self.NODES):
            layout.addWidget(QLabel(node), row, 0)
            self.present[node] = QLabel("-")
            self.setting[node] = QLabel("-")
            layout.addWidget(self.present[node], row, 1)
            layout.addWidget(self.setting[node], row, 2)
        self.shown = 0
        self.target = None
        self.received.connect(self.show_message)

    def show_message(self, message):
        if message.command in ("@GetPresentValue", "_ChangedValue"):
            label = self.present.get(message.nodefrom)
        elif message.command == "@GetSettingValue":
            label = self.setting.get(message.nodefrom)
        else:
            return
        if label is None:
            return
        label.setText(message.value)
        self.shown += 1
        if self.target is not None and self.shown >= self.target:
            self.target = None
            QApplication.processEvents()  # the last values painted
            print("done", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="localhost")
    parser.add_argument("--port", type=int, default=6057)
    parser.add_argument("--node", default="Python")
    parser.add_argument("--key-file")
    args = parser.parse_args()

    app = QApplication(sys.argv[:1])
    window = Window()
    window.show()

    stars = StarsInterface(args.node, args.host, args.key_file, args.port)
    stars.connect()
    stars.callback(window.received.emit)

    commands = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)

    def command():
        line = sys.stdin.readline()
        if not line:
            app.quit()
            return
        words = line.split()
        if words[:1] == ["expect"]:
            window.target = window.shown + int(words[1])
            print("ok", flush=True)

    commands.activated.connect(command)
    QApplication.processEvents()
    print("ready", flush=True)
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main())
