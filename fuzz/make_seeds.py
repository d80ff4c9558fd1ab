#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed is a well-formed (or nearly well-formed) input the target's reader
meets in normal work, so fuzzing starts from inside the protocol. Run it again
after changing a seed; the files are kept in the repository.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def be32(v):
    return struct.pack(">i", v)


def be16(v):
    return struct.pack(">h", v)


def cstr(text):
    return text.encode("latin-1") + b"\0"


def msg(kind, body=b""):
    return kind.encode() + body


def description(fields):
    out = be16(len(fields))
    for name, oid, size in fields:
        out += cstr(name) + be32(oid) + be16(size)
    return out


def row(values, binary=False):
    bitmap = bytearray((len(values) + 7) // 8)
    body = b""
    for i, v in enumerate(values):
        if v is None:
            continue
        bitmap[i // 8] |= 0x80 >> (i % 8)
        v = v if isinstance(v, bytes) else v.encode("latin-1")
        body += be32(len(v) + (0 if binary else 4)) + v
    return (b"B" if binary else b"D") + bytes(bitmap) + body


EMPTY = b"I\0"
PORTAL = msg("P", cstr("blank"))


def select(fields, rows, tag="SELECT"):
    return PORTAL + b"T" + description(fields) + b"".join(rows) + msg("C", cstr(tag)) + EMPTY


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def startup_seeds():
    ok = b"R" + be32(0)
    write("startup_fuzz", "trust", b"\0" + ok + msg("I", b"\0"))
    write("startup_fuzz", "cleartext", b"\0" + b"R" + be32(3) + ok)
    write("startup_fuzz", "crypt", b"\0" + b"R" + be32(4) + b"ab" + ok)
    write("startup_fuzz", "crypt_bad_salt", b"\0" + b"R" + be32(4) + b"\x01\xff" + ok)
    write("startup_fuzz", "refused", b"\0" + msg("E", cstr("FATAL:  password authentication failed")))
    write("startup_fuzz", "twice", b"\x03" + b"R" + be32(3) + b"R" + be32(3) + ok)
    write("startup_fuzz", "unsupported", b"\0" + b"R" + be32(5))
    trust_then_rows = ok + select([("n", 23, 4)], [row(["1"])])
    write("startup_fuzz", "trust_then_query", b"\x05" + trust_then_rows)


def query_seeds():
    # Byte 0 plans the requests (two bits each: select, execute, field schema,
    # index/table list; top bit: edit a row); byte 1 the chunking.
    all_types = [("s", 21, 2), ("i", 23, 4), ("b", 16, 1), ("d", 1082, 4), ("t", 1083, 8),
                 ("ts", 1114, 8), ("txt", 25, -1), ("c", 1042, -1), ("by", 17, -1), ("f", 701, 8)]
    values = ["-12", "123456", "t", "2024-02-29", "23:59:58", "2024-02-29 23:59:58", "it's",
              "ab  ", "a\\000b", "1.5e3"]
    write("query_fuzz", "select_typed", b"\0\0" + select(all_types, [row(values), row([None] * 10)]))
    write("query_fuzz", "select_then_edit", b"\x80\0" + select(all_types[:2], [row(["1", "2"])]) +
          PORTAL + msg("C", cstr("BEGIN")) + EMPTY + PORTAL + msg("C", cstr("UPDATE 1")) + EMPTY)
    write("query_fuzz", "binary_rows", b"\0\x07" + select([("i", 23, 4)], [row([b"\0\0\0\x07"], True)]))
    write("query_fuzz", "execute", b"\x01\0" + PORTAL + msg("C", cstr("INSERT 0 1")) + EMPTY)
    write("query_fuzz", "errors", b"\x05\0" + msg("E", cstr("ERROR:  no such table")) +
          PORTAL + msg("N", cstr("NOTICE:  hello")) + msg("C", cstr("DELETE 0")) + EMPTY)
    schema = [("attname", 19, 64), ("atttypid", 26, 4), ("attnotnull", 16, 1), ("attlen", 21, 2),
              ("attnum", 21, 2), ("atttypmod", 23, 4)]
    write("query_fuzz", "field_schema", b"\x02\0" + select(schema, [
        row(["id", "23", "t", "4", "1", "-1"]), row(["name", "1042", "f", "-1", "2", "14"])]))
    write("query_fuzz", "table_list", b"\x03\0" + select([("relname", 19, 64)], [row(["t"]), row(["u"])]))
    write("query_fuzz", "two_groups", b"\0\0" + PORTAL + b"T" + description([("a", 23, 4)]) + row(["1"]) +
          msg("C", cstr("SELECT")) + b"T" + description([("b", 25, -1)]) + row(["x"]) +
          msg("C", cstr("SELECT")) + EMPTY)
    write("query_fuzz", "many_fields", b"\0\0" + PORTAL + b"T" +
          description([("f%d" % i, 25, -1) for i in range(20)]) + row(["v"] * 20) +
          msg("C", cstr("SELECT")) + EMPTY)
    write("query_fuzz", "empty_query", b"\0\0" + EMPTY)


def frontend_seeds():
    def startup(database, user):
        return (be32(296) + be32(0x00010000) + database.encode().ljust(64, b"\0") +
                user.encode().ljust(32, b"\0") + b"\0" * 192)
    login = startup("pgdev", "ann")
    queries = b"Q" + cstr("select 1") + b"Q" + cstr(" ") + b"X"
    write("frontend_fuzz", "trust", b"\0\0" + login + queries)
    write("frontend_fuzz", "password", b"\x01\x07" + login + be32(11) + cstr("secret") + queries)
    write("frontend_fuzz", "small_bound", b"\x02\0" + login + b"Q" + b"x" * 80 + b"\0")
    write("frontend_fuzz", "bad_version", b"\0\0" + be32(296) + be32(0x00030000) + b"\0" * 288)
    write("frontend_fuzz", "bad_type", b"\0\x01" + login + b"Z")


def copy_lines_seeds():
    # Byte 0 picks the chunking; then a client's COPY data.
    write("copy_lines_fuzz", "lines", b"\0" + b"1\tx\n\\N\t\\\\.\n\\.\n" + b"Qselect 1\0")
    write("copy_lines_fuzz", "ahead_and_abort", b"\x03" + b"Q \0Q \0" + b"1\tpart" + b"\n\0disk gone\n")
    write("copy_lines_fuzz", "csv_lines", b"\x02" + b'1,"a\n\\.\nb"\n\\.x\nQ x\n')


def datasource_seeds():
    write("datasource_fuzz", "plain", b"localhost\x005432\x00sales\x00ann\x00secret\x00")
    write("datasource_fuzz", "short", b"db.example\x00 54x32")
    write("datasource_fuzz", "long_name", b"h\x001\x00" + b"d" * 70 + b"\x00u\x00p\x00")
    write("datasource_fuzz", "empty", b"")


def text_seeds():
    # Bytes 0-2 pick the from, to and join tags (see text_fuzz_support.cpp).
    utf8 = "Grüße, 日本語のテキスト".encode("utf-8")
    sjis = "日本語のテキスト ｶﾀｶﾅ".encode("shift_jis")
    euc = "日本語のテキスト".encode("euc_jp")
    iso = "日本語 ABC".encode("iso2022_jp")
    write("convert_text_fuzz", "utf8_to_sjis", bytes([2, 8, 0]) + utf8)
    write("convert_text_fuzz", "sjis_to_utf16", bytes([8, 3, 1]) + sjis)
    write("convert_text_fuzz", "euc_to_iso", bytes([11, 10, 8]) + euc)
    write("convert_text_fuzz", "iso_to_utf8", bytes([10, 2, 2]) + iso)
    write("convert_text_fuzz", "latin1_to_utf8", bytes([6, 2, 6]) + "café naïve".encode("cp1252"))
    write("convert_text_fuzz", "utf16", bytes([3, 2, 0]) + "wide text".encode("utf-16-le"))
    write("convert_text_fuzz", "raw_tag", bytes([0x80, 0xFF, 0xFF, 0x03, 0xA4, 2, 0]) + sjis)
    write("japanese_fuzz", "sjis", sjis)
    write("japanese_fuzz", "euc", euc + b"\x8e\xb6")
    write("japanese_fuzz", "iso", iso + b"\x1b(I\x36\x1b(B")
    write("japanese_fuzz", "cut", euc[:-1] + b"\x1b$")


def tls_start_seeds():
    # Byte 0 picks the sslmode (0 prefer, 1 require, 2 allow, 3 disable), byte 1
    # the chunk size; then the server's answers.
    ready = b"R" + be32(8) + be32(0) + b"Z" + be32(5) + b"I"
    error = b"E" + be32(29) + b"SFATAL\0" + b"C53300\0" + b"Mtoo many\0" + b"\0"
    write("tls_start_fuzz", "refused_then_login", b"\0\0" + b"N" + ready)
    write("tls_start_fuzz", "refused_require", b"\1\0" + b"N")
    write("tls_start_fuzz", "error", b"\0\0" + error)
    write("tls_start_fuzz", "accepted_then_alert", b"\1\1" + b"S" + b"\x15\x03\x03\x00\x02\x02\x28")
    write("tls_start_fuzz", "accepted_then_plaintext", b"\0\0" + b"S" + ready)
    write("tls_start_fuzz", "server_hello_start", b"\1\3" + b"S" + b"\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03" + bytes(32))
    write("tls_start_fuzz", "allow_plain", b"\2\0" + ready)


if __name__ == "__main__":
    startup_seeds()
    tls_start_seeds()
    query_seeds()
    frontend_seeds()
    copy_lines_seeds()
    datasource_seeds()
    text_seeds()
