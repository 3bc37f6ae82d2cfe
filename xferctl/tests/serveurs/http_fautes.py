#!/usr/bin/env python3
"""Loopback peer with scripted faults for the transfer tool's tests.

Binds 127.0.0.1 on a free port and prints "port N" once it listens. Modes:
  http          an HTTP server: /404, /500, /redirige?vers=URL (302), /sans-location (302 with
                no Location), /boucle (302 to itself), /bloque (announces 100000 bytes, sends
                40000, then holds the connection open)
  socks-refus   a SOCKS5 proxy that refuses every connection it is asked for
  silence       accepts connections and never says a word
A held connection is let go after 30 s at most.
"""
import http.server
import socket
import socketserver
import sys
import threading
import urllib.parse

ATTENTE_MAX = 30


class Gestionnaire(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def repondre(self, code, entetes=(), corps=b""):
        self.send_response(code)
        for nom, valeur in entetes:
            self.send_header(nom, valeur)
        self.send_header("Content-Length", str(len(corps)))
        self.end_headers()
        self.wfile.write(corps)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/404":
            self.repondre(404, corps=b"absent\n")
        elif url.path == "/500":
            self.repondre(500, corps=b"panne\n")
        elif url.path == "/redirige":
            vers = urllib.parse.parse_qs(url.query)["vers"][0]
            self.repondre(302, [("Location", vers)])
        elif url.path == "/sans-location":
            self.repondre(302)
        elif url.path == "/boucle":
            self.repondre(302, [("Location", "/boucle")])
        elif url.path == "/bloque":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 40000)
            self.wfile.flush()
            self.attendre_fermeture()
        else:
            self.repondre(404)

    def attendre_fermeture(self):
        self.connection.settimeout(ATTENTE_MAX)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True


class SocksRefus(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.settimeout(ATTENTE_MAX)
        entete = s.recv(2)
        if len(entete) < 2:
            return
        s.recv(entete[1])
        s.sendall(b"\x05\x00")           # no authentication
        s.recv(512)                      # the connection request
        s.sendall(b"\x05\x02\x00\x01" + b"\x00" * 6)  # refused by the rule set


class Silence(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(ATTENTE_MAX)
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass


class Serveur(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "http"
    gestionnaire = {"http": Gestionnaire, "socks-refus": SocksRefus, "silence": Silence}[mode]
    serveur = Serveur(("127.0.0.1", 0), gestionnaire)
    print("port %d" % serveur.server_address[1], flush=True)
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    sys.stdin.read()  # runs until the test closes its end of the pipe


if __name__ == "__main__":
    main()
