#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets that are not copied from
the data set (corpus/<target>/). Run from anywhere; needs only the standard
library and, for the signed update package, the openssl command."""
import os
import struct
import subprocess
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def literals(data):
    """An LZSS stream of literals only (a flag byte 0xFF before every 8)."""
    out = bytearray()
    for i in range(0, len(data), 8):
        chunk = data[i:i + 8]
        out.append((1 << len(chunk)) - 1)
        out += chunk
    return bytes(out)


def qim_entry(name, w, h, fmt, data):
    return name.encode().ljust(16, b"\0") + struct.pack("<4I", w, h, fmt, len(data)) + data


def qim():
    raw = bytes(range(2 * 2 * 4))
    pixels16 = struct.pack("<4H", 0xF00F, 0x0F0F, 0x1234, 0xFFFF)
    packed = literals(bytes(3 * 2 * 4))
    ref = bytes([0x00, 0xF0, 0xF0])  # one reference to 4080, length 3
    put("qim", "raw-and-packed", b"QIM\0\0\0\0\0" + qim_entry("a", 2, 2, 1, raw) + qim_entry("b", 3, 2, 5, packed))
    put("qim", "sixteen-bit", b"QIM\0\0\0\0\0" + qim_entry("w", 2, 2, 0, pixels16))
    put("qim", "float", b"QIM\0\0\0\0\0" + qim_entry("f", 1, 1, 3, struct.pack("<4f", 0.5, 1.0, 0.0, 2.0)))
    put("qim", "reference", b"QIM\0\0\0\0\0" + qim_entry("r", 1, 1, 6, ref + literals(bytes(5))))
    put("lzss", "literals", struct.pack("<H", 12) + literals(b"abcdefghijkl"))
    put("lzss", "reference", struct.pack("<H", 20) + bytes([0x02, 0x00, 0xF0, ord("x"), 0x10, 0x0F]))


def wave_format(channels=1, rate=11025, bits=8):
    align = channels * bits // 8
    return struct.pack("<HHIIHHH", 1, channels, rate, rate * align, align, bits, 0)


def sound():
    samples = bytes([128, 160, 200, 160, 128, 96, 60, 96])
    jub = b"JUB\0"
    for name, data, fmt in (("se00", samples, wave_format()), ("se01", samples, wave_format(2, 22050, 16))):
        jub += name.encode().ljust(32, b"\0") + struct.pack("<I", len(data)) + fmt + data
    put("jub", "two-entries", jub)
    put("sound", "two-entries.jub", jub)
    fmt = wave_format()[:16]
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    put("wave", "pcm8", b"RIFF" + struct.pack("<I", len(body)) + body)
    put("sound", "pcm8.wav", b"RIFF" + struct.pack("<I", len(body)) + body)
    fmt18 = wave_format(2, 22050, 16)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", 18) + fmt18 + b"LIST" + struct.pack("<I", 3) + b"abc\0" +
            b"data" + struct.pack("<I", 8) + bytes(8))
    put("wave", "pcm16-odd-chunk", b"RIFF" + struct.pack("<I", len(body)) + body)
    put("sound", "pcm16-odd-chunk.wav", b"RIFF" + struct.pack("<I", len(body)) + body)


def png(w, h, rows, colour_type=6, depth=8):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def images():
    put("image", "rgba.png", png(2, 2, [bytes([255, 0, 0, 255, 0, 255, 0, 128]), bytes([0, 0, 255, 0, 9, 9, 9, 255])]))
    put("image", "grey.png", png(3, 1, [bytes([0, 128, 255])], colour_type=0))
    # 24-bit BMP, 2 × 2, rows padded to 8 bytes.
    pixels = bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    put("image", "rgb.bmp", b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + info + pixels)
    # 8-bit paletted BMP, 2 × 1, top-down.
    palette = bytes([0, 0, 255, 0, 0, 255, 0, 0])
    info = struct.pack("<IiiHHIIiiII", 40, 2, -1, 1, 8, 0, 4, 0, 0, 2, 0)
    put("image", "paletted.bmp", b"BM" + struct.pack("<IHHI", 14 + 40 + 8 + 4, 0, 0, 14 + 40 + 8) + info + palette +
        bytes([0, 1, 0, 0]))

    def tga(kind, w, h, depth, desc, body, map_type=0, map_len=0, map_depth=0):
        return struct.pack("<BBBHHBHHHHBB", 0, map_type, kind, 0, map_len, map_depth, 0, 0, w, h, depth, desc) + body
    put("image", "rle.tga", tga(10, 3, 1, 32, 0x28, bytes([0x82, 1, 2, 3, 4])))
    put("image", "raw.tga", tga(2, 2, 1, 24, 0, bytes([1, 2, 3, 4, 5, 6])))
    put("image", "mapped.tga", tga(1, 2, 1, 8, 0x20, bytes([9, 8, 7, 6, 5, 4]) + bytes([0, 1]), 1, 2, 24))
    put("image", "grey16.tga", tga(3, 1, 1, 16, 0x20, bytes([200, 100])))


def hiscore():
    table = b"".join(struct.pack("<6i", 500 - 100 * i, 2007, 1, 1, 0, 0) for i in range(5))
    put("hiscore", "default", table)
    put("hiscore", "short", table[:50])
    put("hiscore", "unsorted", struct.pack("<6i", 1, 2026, 12, 15, 1, 2) + table[24:])


def launcher():
    put("config_xml", "default",
        '<?xml version="1.0" encoding="utf-8" standalone="yes" ?>\n<SysSet>\n    <Setting AutoRun="0" IsColse="0" '
        'IsShow="1" UpdateType="1" NewsUrl="" AdTime="" NewsTime="" />\n</SysSet>\n')
    put("config_xml", "extra", '<SysSet><Setting UpdateType="2" NewsUrl="http://x/&amp;y" Own="kept"/><More/></SysSet>')
    put("user_game_xml", "two-games",
        '<?xml version="1.0" encoding="utf-8" standalone="yes" ?>\n<UserGame>\n    <Game name="星之旅" path="/opt/a/run" '
        'type="0" id="0" />\n    <Game name="B &lt;2&gt;" path="/b" type="3x" id="-7" note="kept"/>\n</UserGame>\n')
    put("user_game_xml", "empty-root", "<UserGame/>")
    # Files a load reads only in part, kept in a copy before they are saved.
    put("config_xml", "cut-short",
        '<SysSet><Setting AdTime="20200101"/></SysSet></SysSet><!-- after the end tag -->\0<More/>')
    put("user_game_xml", "second-root",
        '<Other/><UserGame><Game name="a" path="/a"/></UserGame><UserGame><Game name="b" path="/b"/></UserGame>')
    put("key_file", "entry",
        "# written by the installer\n[Uninstall]\nDisplayName=星之旅\nGamePath=/opt/star/run\n"
        "UninstallString=/opt/star/uninstall\\s--quiet\nDisplayID=12\n\n[Other]\nKey=a\\nb\\tc\\\\\n")
    put("web_reply", "success", "#success#1.2.0#0123456789abcdef0123456789abcdef#http://example.invalid/p.pkg#")
    put("web_reply", "news", "#success#3#新闻#http://example.invalid/n#20261215#")
    put("web_reply", "failure", "#fail#-12#")
    update_package()


def update_package():
    seed = bytes(range(1, 33))
    der = bytes.fromhex("302e020100300506032b657004220420") + seed
    payload = b"\x7fELF" + bytes(60)
    version = b"2.1.0"
    tag = b"QV_Tavolan update package\n"
    import hashlib
    message = tag + version + b"\0" + hashlib.sha512(payload).digest()
    with tempfile.TemporaryDirectory() as tmp:
        key = os.path.join(tmp, "key.der")
        msg = os.path.join(tmp, "msg")
        with open(key, "wb") as f:
            f.write(der)
        with open(msg, "wb") as f:
            f.write(message)
        signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-keyform", "DER",
                                    "-in", msg], check=True, capture_output=True).stdout
        public = subprocess.run(["openssl", "pkey", "-inform", "DER", "-in", key, "-pubout", "-outform", "DER"],
                                check=True, capture_output=True).stdout[-32:]
    assert len(signature) == 64
    trailer = signature + version + struct.pack("<I", len(version)) + struct.pack("<Q", len(payload)) + b"QVTPKG01"
    put("update_package", "signed", payload + trailer)
    put("update_package", "unsigned", payload + bytes(64) + version + struct.pack("<IQ", len(version), len(payload)) +
        b"QVTPKG01")
    print("seed package key:", public.hex())


def skin():
    layout = ('<?xml version="1.0" encoding="utf-8"?>\n<Window size="200,100" caption="0,0,0,24">'
              '<Font name="x" size="12"/><VerticalLayout bkimage="file=\'bk.png\' corner=\'2,2,2,2\'">'
              '<Button name="b" normalimage="bk.png" width="40"/></VerticalLayout></Window>')
    folder = os.path.join(HERE, "corpus", "skin_archive")
    os.makedirs(folder, exist_ok=True)
    for name, method in (("stored.zip", zipfile.ZIP_STORED), ("deflated.zip", zipfile.ZIP_DEFLATED)):
        with zipfile.ZipFile(os.path.join(folder, name), "w", method) as z:
            z.writestr("Main.xml", layout)
            z.writestr("img/", "")
            z.writestr("img/bk.png", png(2, 1, [bytes([255, 0, 255, 255, 1, 2, 3, 255])]))


def mp3_frames(header, length, side_info, count, fill=0):
    """MPEG audio layer III frames whose side information and main data are
    zero (silence) unless fill is given."""
    frame = header + bytes(side_info) + bytes([fill]) * (length - 4 - side_info)
    return frame * count


def music():
    # MPEG-1, 128 kbit/s, 44.1 kHz, stereo: 417-byte frames, 32 bytes of side information.
    stereo = mp3_frames(bytes([0xFF, 0xFB, 0x90, 0x00]), 417, 32, 6)
    put("music", "mpeg1-stereo", stereo)
    # MPEG-2, 64 kbit/s, 22.05 kHz, mono (208-byte frames) behind an ID3v2 tag.
    tag_body = b"TIT2" + struct.pack(">I", 5) + b"\0\0" + b"\0tone"
    tag = b"ID3\3\0\0" + bytes([0, 0, 0, len(tag_body)]) + tag_body
    put("music", "id3-mpeg2-mono", tag + mp3_frames(bytes([0xFF, 0xF3, 0x80, 0xC0]), 208, 9, 6))
    # A first frame carrying an Info header (frame count, byte count, seek table).
    info = bytearray(417)
    info[0:4] = bytes([0xFF, 0xFB, 0x90, 0x00])
    info[36:40] = b"Info"
    info[40:44] = struct.pack(">I", 0x0F)
    info[44:48] = struct.pack(">I", 5)
    info[48:52] = struct.pack(">I", 417 * 6)
    info[52:152] = bytes(int(i * 2.56) for i in range(100))
    put("music", "info-header", bytes(info) + mp3_frames(bytes([0xFF, 0xFB, 0x90, 0x00]), 417, 32, 5, 0x55))
    put("music", "not-audio", b"RIFF\x10\0\0\0WAVEfmt ")
    put("music", "video", b"RIFF\x20\0\0\0AVI LIST\x14\0\0\0strlstrh\x08\0\0\0vids")


def mci_wave():
    def wave(channels, rate, bits, samples):
        fmt = wave_format(channels, rate, bits)[:16]
        body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
        return b"RIFF" + struct.pack("<I", len(body)) + body
    put("mci_wave", "mono8-11025", wave(1, 11025, 8, bytes([128, 160, 200, 160, 128, 96, 60, 96])))
    put("mci_wave", "stereo16-48000", wave(2, 48000, 16, struct.pack("<8h", 0, 0, 16000, -16000, 32767, -32768, 5, 5)))
    put("mci_wave", "stereo8-8000", wave(2, 8000, 8, bytes([0, 255, 128, 128])))


def notice_reply():
    put("notice_reply", "news", "#success#http://example.invalid/news/1#30#60#300#200#")
    put("notice_reply", "ad", "#success#https://example.invalid:8443/ad?x=1#0#86400#99999#-5#")
    # A cut-off UTF-8 sequence in the last field.
    put("notice_reply", "daily", "#success#http://例え.invalid/今日#".encode() + b"\xe4\xbd#")


if __name__ == "__main__":
    qim()
    sound()
    images()
    hiscore()
    launcher()
    skin()
    music()
    mci_wave()
    notice_reply()
