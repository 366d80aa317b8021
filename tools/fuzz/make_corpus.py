#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_receive, fuzz_client and fuzz_parameters (run from anywhere;
overwrites them).

fuzz_receive and fuzz_client seeds: one flags byte (for fuzz_receive, 0 the socket-like device, 1 the
buffer), one byte n, n chunk-size codes, then the byte stream. fuzz_parameters seeds: the file's
bytes as they stand.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

REPLY = b"H2_8500.1>Ostrelle @GetPresentValue 12.5\n"
LINES = [
    b"1234\n",  # the server's number
    b"System>Ostrelle Ok:\n",  # the server's answer to the key
    REPLY,
    b"O2_8500.1>Ostrelle @GetSettingValue 20\n",
    b"C3H6_8500.1>Ostrelle _ChangedValue 12.7\n",
    b"He_8500.1>Ostrelle @SetFlowRate Ok:\n",
    b"term2>Ostrelle hello\n",
    b"term2>Ostrelle IsBusy\n",
    b"System>Ostrelle Er: H2_8500 is down.\n",
    b"System> Er: Bad node name or key\n",
]


def receive_seed(stream, codes=b"", device=0):
    return bytes([device, len(codes)]) + codes + stream


def receive_seeds():
    everything = b"".join(LINES)
    return {
        "session_whole": receive_seed(everything),
        "session_bytewise": receive_seed(everything, b"\x01"),
        "session_mixed": receive_seed(everything, b"\x03\x00\x29\x11\x80", device=1),
        "split_reply": receive_seed(REPLY * 3, b"\x07\x40"),
        "crlf": receive_seed(REPLY.replace(b"\n", b"\r\n") * 2, b"\x2a"),
        "blank_lines": receive_seed(b"\n \t\n" + REPLY + b"\r\n\n" + REPLY, b"\x02\x05"),
        "nul": receive_seed(b"H2_8500.1>Ostrelle @GetPresentValue 1\x002.5\n \x00tail\n" + REPLY),
        "utf8": receive_seed("He_8500.1>Ostrelle _ChangedValue 5 µl ☃\n".encode() + b"\xff\xfe\xc3\n"),
        "long_line": receive_seed(b"A>B c " + b"x" * 5000 + b"\n" + REPLY, b"\x90\xff\x05"),
        "exact_piece": receive_seed(b"y" * 4095 + b"\n" + b"z" * 4094 + b"\n" + REPLY, b"\xc0", device=1),
        "no_line_end": receive_seed(REPLY + b"H2_8500.1>Ostrelle @GetPres", b"\x10"),
    }


def client_seeds():
    # The client takes the first line as the server's number and the second as the answer to its key.
    handshake = b"1234\nSystem>Ostrelle Ok:\n"
    seeds = {
        "negative_number": receive_seed(b"-7\nSystem>Ostrelle Ok:\n" + REPLY),
        "handshake_bytewise": receive_seed(handshake + REPLY, b"\x01"),
        "lines_with_answer": receive_seed(handshake + b"".join(LINES[2:]), b"\x05\x7f\x00"),
    }
    for name, data in receive_seeds().items():
        if not name.startswith("session"):
            seeds[name] = data[:2 + data[1]] + handshake + data[2 + data[1]:]
    return seeds


DEFAULT_ROW = b"0,00:00,0,0,0,0,0,0\n"
FILLED = [
    b"1,1:30,20,0,0,0,0,80\n",
    b"1,0:45,0,10,10,5,0,75\n",
    b"1,2:00,0,0,0,0,25,75\n",
    b"0,00:00,0,0,0,0,0,0\n",
]


def parameter_seeds():
    filled = b"".join(FILLED) + DEFAULT_ROW * 11
    return {
        "defaults.par": DEFAULT_ROW * 15,
        "filled.par": filled,
        "filled_crlf.dat": filled.replace(b"\n", b"\r\n"),
        "three_lines.par": b"".join(FILLED[:3]),
        "short_line.par": FILLED[0] + b"1,1:00,5\n" + FILLED[1],
        "sixteen_lines.par": filled + DEFAULT_ROW,
        "nine_fields.par": b"1,1:00,1,5,0,0,0,0,99\n",
        "odd_texts.par": b"yes, 1:00, 1e2,007,,-3,abc, 2 \n 1,x,y,z,w,v,u,t\n\n\n",
        "no_final_line_end.par": FILLED[0] + b"1,0:10,0,0,0,0,0,5",
        "empty.par": b"",
    }


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


write("receive", receive_seeds())
write("client", client_seeds())
write("parameters", parameter_seeds())
