#include "ftp_transfert.h"

#include "signaux.h"
#include "statut.h"
#include "texte.h"

#include "common/log.h"
#include "common/url.h"
#include "system/atomic_file.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xferctl {

namespace {

// The idle count stops growing here, so that no limit below it can be missed.
constexpr std::uint32_t compteurMax = 4294967294u;
constexpr std::uint64_t bornes32Bits = 0x100000000ull;

bool finitParBarre(const std::string& texte)
{
    return !texte.empty() && texte.back() == '/';
}

void fermerDescripteur(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

// -------------------------------------------------------------------------------- FTP_transfert

FTP_transfert::FTP_transfert(const char* nomTransfert, std::string source, std::string cible,
                             std::uint32_t limiteInactivite, QObject* parent)
    : QObject(parent),
      nom(nomTransfert),
      manager(limiteInactivite, this),
      texte_source(std::move(source)),
      texte_cible(std::move(cible)),
      limite_inactivite(limiteInactivite),
      timer_seconde(this)
{
    connect(&timer_seconde, &QTimer::timeout, this, &FTP_transfert::tr_timeout_shot);
}

std::string FTP_transfert::entete(int niveau) const
{
    return enteteLog(nom, niveau);
}

void FTP_transfert::terminer(int statut)
{
    if (termine)
        return;
    termine = true;
    timer_seconde.stop();
    std::cout << enteteLogSansTag() << "Retour: " << statut << '\n' << std::flush;
    QCoreApplication::exit(statut);
}

void FTP_transfert::demarrerTic()
{
    timer_seconde.setSingleShot(false);
    timer_seconde.start(1000);
}

void FTP_transfert::signalerOuverture(const std::string& nomFichier, int erreurSysteme) const
{
    std::cout << entete(NIVEAU_ERREUR) << "Erreur ouverture fichier " << nomFichier << ' '
              << std::strerror(erreurSysteme) << '\n';
}

bool FTP_transfert::urlValide(const std::string& url) const
{
    CURLU* analyse = curl_url();
    const bool lue =
        analyse && curl_url_set(analyse, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                       CURLUE_OK;
    curl_url_cleanup(analyse);

    // libcurl makes "htp:/bad" into "htp://bad/": a URL is only valid written in full,
    // "scheme://" then its host, so that a mistyped one is reported as invalid (status 3), not
    // sent.
    if (lue && estUrlComplete(url))
        return true;
    const PartiesUrl p = decouperUrl(url);
    const std::string e = entete(NIVEAU_ERREUR);
    std::cout << e << "Erreur de formulation de l'URL\n"
              << e << "-> Scheme:   " << p.schema << '\n'
              << e << "-> Username: " << p.utilisateur << '\n'
              << e << "-> Pass:     " << (p.motDePasse.empty() ? "" : "***") << '\n'
              << e << "-> Host:     " << p.hote << '\n'
              << e << "-> Port:     " << p.port << '\n'
              << e << "-> Path:     " << p.chemin << '\n';
    return false;
}

void FTP_transfert::annoncerChemin(const std::string& url) const
{
    // An FTP path is taken relative to the login folder, which is how libcurl reads the path of
    // an ftp:// URL: the leading "/" only separates it from the host. An HTTP path stays whole.
    const PartiesUrl p = decouperUrl(url);
    if (strcasecmp(p.schema.c_str(), "ftp") == 0 && !p.chemin.empty() && p.chemin[0] == '/') {
        const std::string e = entete(NIVEAU_ATTENTION);
        std::cout << e << "Chemin: Retrait du caract\u00e8re \"/\" en d\u00e9but de chaine\n"
                  << e << "Chemin: " << p.chemin.substr(1) << '\n';
    }
}

void FTP_transfert::afficherDebut(const char* sens, const std::string& source,
                                  const std::string& cible) const
{
    std::cout << entete(NIVEAU_AJOUT) << sens << '\n'
              << entete(NIVEAU_PROCEDURE) << "Source:  [ " << source << " ]\n"
              << entete(NIVEAU_PROCEDURE) << "Cible:   [ " << cible << " ]\n";
}

void FTP_transfert::tr_en_cours(qint64 fait, qint64 total)
{
    if (fait == 0 && total == 0)
        return;
    const bool dejaVu = static_cast<std::uint64_t>(fait) < bornes32Bits &&
                        static_cast<std::uint32_t>(fait) == dernier_octets;
    if (!dejaVu)
        compteur_inactivite = 0;
    dernier_octets = static_cast<std::uint32_t>(fait);

    if (mode_bash)
        return;
    if (total >= 1)
        std::cout << texteProgression(fait, total) << std::flush;
    else if (total == -1)
        std::cout << texteProgressionInconnue(fait) << std::flush;
}

void FTP_transfert::tr_timeout_shot()
{
    if (compteur_inactivite < compteurMax)
        ++compteur_inactivite;
    if (limite_inactivite <= compteur_inactivite) {
        compteur_inactivite = 0;
        emit event_timeout_final();
    }
}

void FTP_transfert::tr_timeout_final()
{
    std::cout << entete(NIVEAU_ERREUR) << "Timeout\n";
    timeout_atteint = true;
    // The abort reports a cancelled operation and the reply's end at once; tr_fin then leaves
    // the status to this time-out.
    if (reponse && reponse->enCours())
        reponse->abort();
    abandonner();
    terminer(STATUT_TIMEOUT);
}

void FTP_transfert::tr_fin()
{
    std::cout << entete(NIVEAU_INFO) << "Transfert termin\u00e9\n";
    const int statut = statutTransfert(reponse->erreur(), reponse->codeHttp(), reponse->viaProxy());
    if (statut == STATUT_TIMEOUT && !timeout_atteint) {
        // libcurl's own waits are bounded by the idle limit: reaching one is the idle time-out.
        emit event_timeout_final();
        return;
    }
    const int statutFinal = conclure(statut);
    if (timeout_atteint)
        return;
    terminer(statutFinal);
}

void FTP_transfert::tr_erreur(int code)
{
    std::string texte = reponse->texteErreur();
    for (char& c : texte) {
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
    }
    std::cout << entete(NIVEAU_ERREUR) << masquer_mot_de_passe_url(texte) << " (code erreur: " << code
              << ")\n";
}

// ----------------------------------------------------------------------------------- FTP_upload

FTP_upload::FTP_upload(const std::string& source, const std::string& url,
                       std::uint32_t limiteInactivite, QObject* parent)
    // An upload to a folder URL keeps the file's own name.
    : FTP_transfert("TR_UP", source, finitParBarre(url) ? url + derniereSection(source) : url,
                    limiteInactivite, parent),
      url(url)
{
}

FTP_upload::~FTP_upload()
{
    fermer();
}

void FTP_upload::fermer()
{
    fermerDescripteur(fichier);
}

void FTP_upload::proceder()
{
    demarrerTic();

    // The URL as given is checked before anything else, as a download does: a folder URL
    // without its host ("ftp://") would otherwise take the file's name for its host.
    if (!urlValide(url) || !urlValide(texte_cible)) {
        terminer(STATUT_CONTENU);
        return;
    }
    fichier = ::open(texte_source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat etat {};
    if (fichier >= 0 && ::fstat(fichier, &etat) == 0 && S_ISDIR(etat.st_mode)) {
        fermer();
        errno = EISDIR;
    }
    if (fichier < 0) {
        signalerOuverture(texte_source, errno);
        terminer(STATUT_FICHIER);
        return;
    }
    annoncerChemin(texte_cible);
    reponse = manager.put(texte_cible, fichier, etat.st_size);
    if (!reponse) {
        std::cout << entete(NIVEAU_ERREUR) << "Erreur r\u00e9ponse manager\n";
        terminer(STATUT_RESEAU);
        return;
    }
    // Announced once the request is issued.
    afficherDebut("T\u00e9l\u00e9versement: ", texte_source, masquer_mot_de_passe_url(texte_cible));
    connect(reponse, &ReponseCurl::finished, this, &FTP_upload::tr_fin);
    connect(reponse, &ReponseCurl::errorOccurred, this, &FTP_upload::tr_erreur);
    connect(reponse, &ReponseCurl::uploadProgress, this, &FTP_upload::tr_en_cours);
}

int FTP_upload::conclure(int statut)
{
    fermer();  // the source file is never removed
    return statut;
}

void FTP_upload::abandonner()
{
    fermer();
}

// --------------------------------------------------------------------------------- FTP_download

FTP_download::FTP_download(const std::string& url, const std::string& destination,
                           std::uint32_t limiteInactivite, QObject* parent)
    : FTP_transfert("TR_DL", url, destination, limiteInactivite, parent),
      chemin_fichier(finitParBarre(destination) ? destination + derniereSection(url) : destination)
{
}

FTP_download::~FTP_download()
{
    fermerDescripteur(fichier);
    (void)retirerTemporaire();  // a file that no end of the transfer took care of
}

void FTP_download::proceder()
{
    demarrerTic();

    // Nothing is created before the URL is known to be valid.
    if (!urlValide(texte_source)) {
        terminer(STATUT_CONTENU);
        return;
    }
    annoncerChemin(texte_source);
    if (!ouvrir_fichier()) {
        terminer(STATUT_FICHIER);
        return;
    }
    // The request is issued from the first event of a local loop; the transfer then goes on in
    // the program's main loop once the local one has been asked to quit.
    QEventLoop boucle;
    QMetaObject::invokeMethod(this, [this, &boucle] { methode_get(&boucle); },
                              Qt::QueuedConnection);
    boucle.exec();
}

void FTP_download::methode_get(QEventLoop* pLoop)
{
    reponse = manager.get(texte_source);
    if (!reponse) {
        std::cout << entete(NIVEAU_ERREUR) << "Erreur r\u00e9ponse manager\n";
        terminer(STATUT_PROXY);
        return;
    }
    // Announced once the request is issued.
    afficherDebut("T\u00e9l\u00e9chargement: ", masquer_mot_de_passe_url(texte_source), texte_cible);
    connect(reponse, &ReponseCurl::readyRead, this, &FTP_download::enregistrer_donnees);
    connect(reponse, &ReponseCurl::finished, this, &FTP_download::tr_fin);
    connect(reponse, &ReponseCurl::errorOccurred, this, &FTP_download::tr_erreur);
    connect(reponse, &ReponseCurl::downloadProgress, this, &FTP_download::tr_en_cours);
    if (pLoop)
        QMetaObject::invokeMethod(pLoop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool FTP_download::ouvrir_fichier()
{
    if (finitParBarre(texte_cible) && !nomFichierAcceptable(derniereSection(texte_source))) {
        // The URL names no file: its last section would make a folder or a path of the name.
        signalerOuverture(chemin_fichier, EISDIR);
        return false;
    }
    // The destination is replaced only by a regular file, never written through a link.
    struct stat etat {};
    const bool existe = ::lstat(chemin_fichier.c_str(), &etat) == 0;
    if (existe && !S_ISREG(etat.st_mode)) {
        signalerOuverture(chemin_fichier, S_ISLNK(etat.st_mode)  ? ELOOP
                                          : S_ISDIR(etat.st_mode) ? EISDIR
                                                                  : EINVAL);
        return false;
    }

    const auto barre = chemin_fichier.rfind('/');
    const std::string dossier =
        barre == std::string::npos ? std::string() : chemin_fichier.substr(0, barre + 1);
    const std::string base =
        barre == std::string::npos ? chemin_fichier : chemin_fichier.substr(barre + 1);
    const std::string prefixe = dossier + "." + base + ".xferctl-" + std::to_string(::getpid());
    for (int essai = 0; fichier < 0; ++essai) {
        const std::string candidat = essai == 0 ? prefixe : prefixe + "-" + std::to_string(essai);
        const SignauxRetenus retenus;
        fichier = ::open(candidat.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0666);
        if (fichier >= 0) {
            chemin_temporaire = candidat;
            designerFichierPartiel(chemin_temporaire.c_str());
        } else if (errno != EEXIST || essai >= 99) {
            signalerOuverture(chemin_fichier, errno);
            return false;
        }
    }
    // A replaced file keeps its permissions; should that fail, the new file keeps the default.
    if (existe)
        (void)::fchmod(fichier, etat.st_mode & 07777);
    return true;
}

void FTP_download::enregistrer_donnees()
{
    if (fichier < 0) {
        std::cout << entete(NIVEAU_ERREUR) << "Erreur: fichier " << chemin_fichier
                  << " non ouvert\n";
        terminer(STATUT_FICHIER);
        return;
    }
    const char* p = reponse->donnees();
    std::size_t reste = reponse->tailleDonnees();
    while (reste > 0) {
        const ssize_t ecrit = ::write(fichier, p, reste);
        if (ecrit < 0 && errno == EINTR)
            continue;
        if (ecrit <= 0) {
            // A full disk among others: the transfer stops with a write error (status 5).
            signalerEcriture(ecrit < 0 ? errno : ENOSPC);
            reponse->abort();
            return;
        }
        p += ecrit;
        reste -= static_cast<std::size_t>(ecrit);
    }
}

void FTP_download::signalerEcriture(int erreurSysteme) const
{
    std::cout << entete(NIVEAU_ERREUR) << "Erreur \u00e9criture fichier " << chemin_fichier << ' '
              << std::strerror(erreurSysteme) << '\n';
}

bool FTP_download::mettreEnPlace()
{
    // The whole file reaches the disk before it takes the destination's name.
    const bool ecrit = ::fsync(fichier) == 0;
    int erreur = errno;
    const bool ferme = ::close(fichier) == 0;
    if (ecrit && !ferme)
        erreur = errno;
    fichier = -1;
    bool enPlace = false;
    if (ecrit && ferme) {
        const SignauxRetenus retenus;
        enPlace = ::rename(chemin_temporaire.c_str(), chemin_fichier.c_str()) == 0;
        erreur = errno;
        if (enPlace)
            oublierTemporaire();
    }
    if (!enPlace) {
        signalerEcriture(erreur);
        supprimerPartiel();
        return false;
    }
    // The file is in place; a failed flush of the folder entry is not worth failing it for.
    (void)plateforme::syncParentDirectory(chemin_fichier);
    return true;
}

void FTP_download::supprimerPartiel()
{
    fermerDescripteur(fichier);
    if (chemin_temporaire.empty())
        return;
    const std::string chemin = chemin_temporaire;
    const int erreur = retirerTemporaire();
    if (erreur == 0)
        std::cout << entete(NIVEAU_INFO) << "Suppression du fichier t\u00e9l\u00e9charg\u00e9\n";
    else
        std::cout << entete(NIVEAU_ERREUR) << "Erreur suppression fichier " << chemin << ' '
                  << std::strerror(erreur) << '\n';
}

int FTP_download::retirerTemporaire()
{
    if (chemin_temporaire.empty())
        return 0;
    const SignauxRetenus retenus;
    const int erreur = ::unlink(chemin_temporaire.c_str()) == 0 ? 0 : errno;
    // Removed or not, the name is no longer the program's to remove.
    oublierTemporaire();
    return erreur;
}

void FTP_download::oublierTemporaire()
{
    designerFichierPartiel(nullptr);
    chemin_temporaire.clear();
}

int FTP_download::conclure(int statut)
{
    if (statut == STATUT_OK)
        return mettreEnPlace() ? STATUT_OK : STATUT_FICHIER;
    supprimerPartiel();
    return statut;
}

void FTP_download::abandonner()
{
    supprimerPartiel();
}

}  // namespace xferctl
