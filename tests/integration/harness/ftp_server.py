#!/usr/bin/python3
"""An FTP server on loopback for the integration tests of veltrask-ftp, built on pyftpdlib.

usage: ftp_server.py ROOT USER PASSWORD [--tls CERTFILE] [--max-seconds N]

It serves one account, USER with PASSWORD, whose home folder is ROOT (full rights), on 127.0.0.1 and a
free port, and prints "listening on PORT" on standard output first. With --tls it makes a key and a
self-signed certificate for 127.0.0.1, writes the certificate to CERTFILE (the key beside it, CERTFILE +
".key") so that a test may trust it, and demands TLS on the control and data connections (AUTH TLS, PROT P).
It ends on SIGTERM or SIGINT, when the process that started it ends, and after --max-seconds (default 300)
in any case, so a test that dies leaves no server behind.
"""

import argparse
import datetime
import ipaddress
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def make_certificate(cert_file):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.utcnow()
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(minutes=5))
        .not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                       critical=False)
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .sign(key, hashes.SHA256())
    )
    key_file = cert_file + ".key"
    fd = os.open(key_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    with open(cert_file, "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
    return key_file


def watch(parent, max_seconds):
    end = time.monotonic() + max_seconds
    while os.getppid() == parent and time.monotonic() < end:
        time.sleep(0.2)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--tls", metavar="CERTFILE")
    parser.add_argument("--max-seconds", type=float, default=300)
    args = parser.parse_args()

    threading.Thread(target=watch, args=(os.getppid(), args.max_seconds), daemon=True).start()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # pyftpdlib 1.5.7 drops a data connection whose TLS handshake begins before the transfer
            # command, as libcurl's does; pyftpdlib 1.5.8 has this fix (its pull request 612).
            def readable(self):
                return self._ssl_accepting or super().readable()

        handler = TLS_FTPHandler
        handler.dtp_handler = DataHandler
        handler.keyfile = make_certificate(args.tls)
        handler.certfile = args.tls
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # answer a wrong password at once instead of after 3 s

    server = FTPServer(("127.0.0.1", 0), handler)
    print("listening on %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
