#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The service's stand-in for the Windows program's end-to-end test, on the Linux side of Wine:
# HTTPS on 127.0.0.1 with the tests' throwaway certificate; it answers every POST as the service
# does and writes the ADIFData field that arrived, as bytes, to a file.
#   stand_in_https.py CERT KEY PORT_FILE FIELD_FILE
import http.server
import ssl
import sys
import urllib.parse

cert, key, port_file, field_file = sys.argv[1:5]
ANSWER = (b"<!-- Reply form eQSL.cc ADIF Real-time Interface -->\r\n<HTML><BODY>"
          b"Result: 19 out of 20 records added<BR>\r\n"
          b"Warning: Y=2026 M=11 D=13 JH6ZWX 40M FT8 Bad record: Duplicate<BR>\r\n</BODY></HTML>\r\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        # The field's bytes exactly: percent escapes decoded to bytes, not to text.
        fields = urllib.parse.parse_qs(body.decode("ascii"), encoding="latin-1", keep_blank_values=True)
        with open(field_file, "wb") as out:
            out.write(fields.get("ADIFData", [""])[0].encode("latin-1"))
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(ANSWER)))
        self.end_headers()
        self.wfile.write(ANSWER)

    def log_message(self, format, *args):
        pass  # the request carries the password


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file, "w") as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
