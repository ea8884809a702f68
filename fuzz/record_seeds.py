#!/usr/bin/env python3
"""Records the fuzzers' seed corpora from a running lumo-sim (on loopback only) and from the
repository's own files. Run from anywhere; it rewrites fuzz/corpus/.

Usage: fuzz/record_seeds.py BUILD_DIR/bin/lumo-sim
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
REPO = os.path.dirname(HERE)


def frame(body, magic=b"\x55\xaa"):
    total = sum(body) & 0xFFFFFFFF
    return magic + len(body).to_bytes(2, "little") + total.to_bytes(4, "little") + body


def save(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for other in os.listdir(folder):  # one seed per distinct input
        with open(os.path.join(folder, other), "rb") as f:
            if f.read() == data:
                return
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_frame(conn):
    head = b""
    while len(head) < 8:
        head += conn.recv(8 - len(head))
    size = int.from_bytes(head[2:4], "little")
    body = b""
    while len(body) < size:
        body += conn.recv(size - len(body))
    return head + body


REQUESTS = [
    ("get_system_info", {"cmd": "get_system_info"}),
    ("get_network_info", {"cmd": "get_network_info"}),
    ("get_wlan_ap", {"cmd": "get_wlan_ap"}),
    ("set_system_name", {"cmd": "set_system_name", "name": "Front desk"}),
    ("set_printmode", {"cmd": "set_printmode", "printmode": "1"}),
    ("set_usb_port", {"cmd": "set_usb_port", "port0": "9100", "port1": "9101", "port2": "9102",
                      "port3": "9103"}),
    ("set_eth0_config", {"cmd": "set_eth0_config", "dhcp": "0", "ip": "192.168.1.50",
                         "mask": "255.255.255.0", "gateway": "192.168.1.1", "dns": "0x08.8.8.8"}),
    ("set_wlan_config", {"cmd": "set_wlan_config", "utf8": "1", "ssid": "E58A9EE585AC",
                         "password": "secret", "dhcp": "1", "ip": "", "mask": "", "gateway": "",
                         "dns": ""}),
    ("set_remote", {"cmd": "set_remote",
                    "mqtt": {"appid": "a", "appkey": "k", "dvsno": "SIM0001",
                             "server_url": "tcp://localhost:61613"},
                    "yinbao": {"appid": "", "appkey": "", "dvsno": "", "server_url": ""}}),
    ("refused", {"cmd": "set_reboot", "reboot": "9"}),
]


def backup_seeds():
    """Backup files as lumo-cli backup writes them (indented JSON), whole and damaged."""
    def address(dhcp, prefix):
        return {"dhcp": dhcp, "mask": "255.255.255.0", "gateway": prefix + ".1", "dns": prefix + ".2"}
    doc = {
        "format": 1, "taken_at": "2026-12-17T01:02:03Z", "taken_from": "127.0.0.1",
        "with_secrets": True,
        "identity": {"name": "Caf\u00e9 \u524d\u53f0", "eth0_mac": "02:4C:50:53:00:01",
                     "eth0_ip": "10.1.0.10", "wlan_ip": "", "wlan_mac": "02:4C:50:53:00:02",
                     "hardware": "LPS-4U rev 2", "software": "2.3.1", "sys_dvsno": "SIM0001",
                     "yb_dvsno": ""},
        "settings": {"printmode": 1, "reboot": 3, "recvtimeout": 45, "heartbeat": 0, "mdns": 1,
                     "usb_ports": [9100, 9101, 9102, 9103], "eth0": address(0, "10.1.0"),
                     "wlan": address(1, "10.2.0"), "wlan_enable": False,
                     "remote": {"sys": {"appid": "a", "appkey": "k", "server_url": "tcp://h:1883"},
                                "yb": {"appid": "", "appkey": "", "server_url": ""}}},
    }
    save("backup", "with_keys", json.dumps(doc, indent=4).encode())
    older = json.loads(json.dumps(doc))
    older["with_secrets"] = False
    for key in ("reboot", "recvtimeout", "heartbeat", "mdns", "wlan_enable", "remote"):
        del older["settings"][key]
    save("backup", "older_firmware", json.dumps(older).encode())
    older["settings"]["usb_ports"][3] = 70000
    save("backup", "port_out_of_range", json.dumps(older).encode())
    save("backup", "huge_format", b'{"format":1e300}')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sim = sys.argv[1]
    for target in os.listdir(CORPUS) if os.path.isdir(CORPUS) else []:
        shutil.rmtree(os.path.join(CORPUS, target))

    with tempfile.TemporaryDirectory() as tmp:
        firmware = os.path.join(tmp, "fw")
        os.makedirs(firmware)
        for name, data in (("lps-2.4.0.bin", b"\x7fFW" + bytes(range(61))), ("notes.txt", b"hi\n")):
            with open(os.path.join(firmware, name), "wb") as f:
                f.write(data)
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        udp.settimeout(10)
        http_port = free_port()
        proc = subprocess.Popen(
            [sim, "--port", "0", "--name", "Caf\u00e9 \u524d\u53f0",
             "--announce", "127.0.0.1:%d" % udp.getsockname()[1], "--announce-every", "1",
             "--update-server", "--firmware", firmware, "--http-port", str(http_port)],
            stdout=subprocess.PIPE, text=True)
        try:
            port = None
            while port is None:
                line = proc.stdout.readline()
                if not line:
                    sys.exit("lumo-sim ended before it listened")
                if line.startswith("command-port "):
                    port = int(line.split()[1])
            with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
                for name, request in REQUESTS:
                    body = json.dumps(request, separators=(",", ":")).encode()
                    conn.sendall(frame(body))
                    reply = read_frame(conn)
                    save("sim_command", name, body + b"\x01")  # a line the target frames
                    save("sim_command", name + ".frame", frame(body) + b"\x00")  # raw bytes
                    save("reply_net", name, reply)
                    save("reply_usb", name, reply)
                    save("reply_mqtt", name, reply[8:])
                    if name.startswith("get_"):
                        save("replies", name, reply[8:])
                        save("json_indent", name, reply[8:])
                # An upload: its announcement and the file's bytes on the same stream.
                fw = b"\x01\x02\x03\x04"
                announce = json.dumps({"cmd": "set_update", "filename": "a.bin",
                                       "filesize": str(len(fw)), "crc": str(sum(fw))}).encode()
                save("sim_command", "upload", frame(announce) + fw + b"\x00")
            datagram, _ = udp.recvfrom(8192)
            save("discovery", "announcement", datagram + b"\x00")  # the sum as it came
            info = urllib.request.urlopen(
                urllib.request.Request("http://127.0.0.1:%d/getupdateinfo.php" % http_port,
                                       data=b'json={"model":"LPS"}'), timeout=10).read()
            save("update_info", "two_files", info)
        finally:
            proc.terminate()
            proc.wait()

    # Replies cut short, foreign and empty: what the verdict must refuse.
    reply = open(os.path.join(CORPUS, "reply_net", "get_network_info"), "rb").read()
    for target in ("reply_net", "reply_usb"):
        save(target, "cut", reply[:len(reply) // 2])
        save(target, "foreign", b"HTTP/1.1 400 Bad Request\r\n\r\n")
    save("replies", "result_0", b'{"result":"0"}')
    save("discovery", "number_name", frame(b'{"name":42}', b"\xaa\x55") + b"\x00")
    save("discovery", "sum_by_target", b"\xaa\x55\x0e\x00\x00\x00\x00\x00" + b'{"name":"\xe5\x89\x8d"}' + b"\x01")
    save("update_info", "bad_entries", json.dumps({"count": 3, "files": [
        {"name": "../x", "size": "1", "url": "http://h/x", "crc": "1"},
        {"name": "b.bin", "size": 5, "url": "file:///etc/passwd", "crc": -1},
        {"name": "c.bin", "size": "12", "url": "https://h/c.bin", "crc": "4294967295"}]}).encode())

    # config.ini and the language files, UTF-8 and UTF-16 with a byte order mark. The ini
    # target reads three texts (section, key, value) from the front first, each ended by "\\ ".
    prefix = b"main\\ host\\ 10.0.0.2\\ "
    save("ini", "config", prefix + b"[main]\r\nhost = 127.0.0.1\r\nlang=ENG\r\n\r\n[mqtt]\r\n"
         b"port=1883\r\nuser=\"lumo\"\r\n")
    with open(os.path.join(REPO, "language", "conn_type.ini"), "rb") as f:
        language = f.read(400)
    language = language[:language.rfind(b"\n") + 1]
    save("ini", "language_utf8", prefix + b"\xef\xbb\xbf" + language)
    save("ini", "language_utf16", prefix + b"\xff\xfe" + language.decode().encode("utf-16-le"))
    save("ini", "template", prefix + b"[ENG]\nerr=Cannot reach %1 (%2): 100%% %3\n")

    # Replies as lumo-cli lays them out at a terminal: what must stay, and what is no JSON.
    save("json_indent", "kept_as_written",
         b'{"n":"Caf\xe9 \\"A\\" [1,2]","d":1,"d":-0.10e+03,"o":{},"a":[ ],"u":"\\u00e9"}')
    save("json_indent", "spaced", b' [ true ,\tfalse , null ]\r\n')
    save("json_indent", "garbage", b"\x01\xfe<garbage>\x00\x7f{\"result\":")
    save("json_indent", "unbalanced", b'[[[{"a":[{}]}]]')

    for name, text in (("decimal", "192.168.1.20"), ("hex_octal", "0xC0.0250.1.0x14"),
                       ("five_parts", "1.2.3.4.5"), ("blank", "10.0.0.1 ")):
        save("ipv4", name, text.encode())

    # The code page target takes the bytes, then a last byte choosing the code page (0: UTF-8,
    # 1: GBK, 2: CP1252).
    save("codepage", "utf8", "Caf\u00e9 \u524d\u53f0".encode() + b"\x00")
    save("codepage", "gbk", "\u524d\u53f0".encode("gbk") + b"\xff\x01")
    save("codepage", "cp1252", "na\u00efve \u20ac".encode("cp1252") + b"\x02")

    # Inputs of faults mended since, so every run starts from them.
    save("codepage", "leading_feff", "\ufeffname".encode() + b"\x00")
    save("codepage", "shift_jis_yen", b"\\\x00n\x00\x01\xff\xffl")  # 5C reads as the yen sign
    save("ini", "utf16_half_pair", prefix + b"\xff\xfe" + "[CHS]\nTITLE=a".encode("utf-16-le") +
         b"\x00\xde" + "b\n".encode("utf-16-le"))
    save("update_info", "huge_numbers", b'{"count":1e19,"files":[{"name":"x","size":1e300,'
         b'"url":"http://h/x","crc":-1e19}]}')
    save("sim_command", "huge_number",
         b'{"cmd":"set_update","filename":"a","filesize":1e300,"crc":"1"}\x01')
    backup_seeds()


if __name__ == "__main__":
    main()
