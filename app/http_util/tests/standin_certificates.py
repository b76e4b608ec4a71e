"""The certificates of the loopback HTTPS stand-ins: a CA made here with `openssl req` and one
server certificate for the names given, written once into the stand-in's folder."""

import os
import subprocess


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(work, ca_name, names):
    """WORK/ca.pem and WORK/server.pem (key server.key) for `names`, subjectAltName entries such as
    "DNS:localhost" or "IP:127.0.0.1"; the first one's value is the common name."""
    if os.path.exists(os.path.join(work, "server.pem")):
        return
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=" + ca_name, "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)
    common_name = names[0].split(":", 1)[1]
    run("openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + common_name, cwd=work)
    with open(os.path.join(work, "server.ext"), "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                "extendedKeyUsage=serverAuth\n" % ",".join(names))
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=work)
