#!/usr/bin/env python3
"""FTP peer with scripted faults for the transfer tool's tests (pyftpdlib).

  ftp_fautes.py FOLDER USER PASSWORD [HOLD_AFTER | sans-fin]

Serves FOLDER to USER/PASSWORD on 127.0.0.1, on a free port printed as "port N". With
HOLD_AFTER, a download sends only that many bytes of the file and then holds the data
connection open without ending the transfer (a negative value: the whole file, then hold).
With "sans-fin", every transfer runs whole and its data connection closes, but the final
reply that confirms it never comes.
"""
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    dossier, utilisateur, mot_de_passe = sys.argv[1:4]
    mode = sys.argv[4] if len(sys.argv) > 4 else None
    sans_fin = mode == "sans-fin"
    retenir = int(mode) if mode is not None and not sans_fin else None

    autorisations = DummyAuthorizer()
    autorisations.add_user(utilisateur, mot_de_passe, dossier, perm="elradfmw")

    class DTPRetenu(DTPHandler):
        timeout = 0

        def push_with_producer(self, producteur):
            donnees = b""
            while True:
                morceau = producteur.more()
                if not morceau:
                    break
                donnees += morceau
            self.push(donnees if retenir < 0 else donnees[:retenir])

        def close_when_done(self):
            pass  # the transfer never ends

    class Gestionnaire(FTPHandler):
        authorizer = autorisations
        use_sendfile = False
        auth_failed_timeout = 0
        if retenir is not None:
            dtp_handler = DTPRetenu

        def respond(self, reponse, *args, **kwargs):
            if sans_fin and reponse.startswith("226"):
                return  # the transfer is over, but the client is never told
            super().respond(reponse, *args, **kwargs)

    serveur = FTPServer(("127.0.0.1", 0), Gestionnaire)
    print("port %d" % serveur.address[1], flush=True)
    threading.Thread(target=serveur.serve_forever, kwargs={"timeout": 0.2},
                     daemon=True).start()
    sys.stdin.read()  # runs until the test closes its end of the pipe


if __name__ == "__main__":
    import logging
    logging.disable(logging.CRITICAL)
    main()
