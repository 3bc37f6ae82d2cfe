#pragma once
// The transfer of one file: FTP_upload sends a local file to a URL, FTP_download fetches a URL
// into a local file. Both share FTP_transfert: the one-second tick and the idle time-out, the
// progress display, the error report and the end of the program with the transfer's status,
// which is announced by a "Retour: " line before the event loop ends.

#include "reseau_curl.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string>

class QEventLoop;

namespace xferctl {

class FTP_transfert : public QObject {
    Q_OBJECT
public:
    FTP_transfert(const char* nom, std::string source, std::string cible,
                  std::uint32_t limiteInactivite, QObject* parent);

    void set_mode_bash(bool actif) { mode_bash = actif; }

signals:
    void event_timeout_final();

public slots:
    virtual void proceder() = 0;
    void tr_en_cours(qint64 fait, qint64 total);
    void tr_timeout_shot();
    void tr_timeout_final();
    void tr_fin();
    void tr_erreur(int code);

protected:
    // Prints the status line and ends the event loop with the status; only the first end counts.
    void terminer(int statut);
    std::string entete(int niveau) const;
    void signalerOuverture(const std::string& nomFichier, int erreurSysteme) const;
    // Checks the URL text; when it is not valid, prints the URL report and returns false.
    bool urlValide(const std::string& url) const;
    // Tells how the path of an ftp:// URL is taken when it begins with "/".
    void annoncerChemin(const std::string& url) const;
    void demarrerTic();
    void afficherDebut(const char* sens, const std::string& source, const std::string& cible) const;

    // What each kind does with its file when the reply has ended with the given status; returns
    // the status to end with (a download whose data cannot be kept in place turns 0 into 5).
    virtual int conclure(int statut) = 0;
    // What each kind does with its file when the transfer is abandoned on the idle time-out.
    virtual void abandonner() = 0;

    std::string nom;
    GestionnaireCurl manager;
    ReponseCurl* reponse = nullptr;
    std::string texte_source;
    std::string texte_cible;

private:
    std::uint32_t compteur_inactivite = 0;
    std::uint32_t limite_inactivite;
    bool timeout_atteint = false;
    bool termine = false;
    QTimer timer_seconde;
    std::uint32_t dernier_octets = 0;
    bool mode_bash = false;
};

class FTP_upload : public FTP_transfert {
    Q_OBJECT
public:
    FTP_upload(const std::string& source, const std::string& url, std::uint32_t limiteInactivite,
               QObject* parent);
    ~FTP_upload() override;

public slots:
    void proceder() override;

protected:
    int conclure(int statut) override;
    void abandonner() override;

private:
    void fermer();
    // The URL as the command line gave it; texte_cible adds the file's name to a folder URL.
    std::string url;
    int fichier = -1;
};

class FTP_download : public FTP_transfert {
    Q_OBJECT
public:
    FTP_download(const std::string& url, const std::string& destination,
                 std::uint32_t limiteInactivite, QObject* parent);
    ~FTP_download() override;

public slots:
    void proceder() override;
    void enregistrer_donnees();

protected:
    int conclure(int statut) override;
    void abandonner() override;

private:
    void methode_get(QEventLoop* pLoop);
    bool ouvrir_fichier();
    bool mettreEnPlace();
    void supprimerPartiel();
    int retirerTemporaire();  // 0 when removed (or none), else the system's error
    void oublierTemporaire();  // the partial file is gone or in place: nothing left to remove
    void signalerEcriture(int erreurSysteme) const;

    std::string chemin_fichier;    // where the file goes once it is whole
    // Beside it, while data arrive; empty when there is none. An ending signal removes it too.
    std::string chemin_temporaire;
    int fichier = -1;
};

}  // namespace xferctl
