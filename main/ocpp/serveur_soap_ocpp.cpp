#include "ocpp/serveur_soap_ocpp.h"

#include "common/log.h"

#include "soapChargePointServiceSoapService.h"
#include "system/nom_fil.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int BACKLOG = 100;
constexpr int REQUETES_PAR_CONNEXION = 10;
constexpr int DELAI_ACCEPTATION = 3600;  // s
constexpr int DELAI_RECEPTION = 60;      // s
constexpr int DELAI_ENVOI = 30;          // s
// A whole request, from the connection or the previous answer to its last byte (the engine's
// own transfer limit bounds the answer).
constexpr int DELAI_REQUETE = 20;  // s
// A connection waiting for its request this long gives its place up to a caller in the backlog.
constexpr auto ATTENTE_CEDEE = std::chrono::seconds(2);
constexpr auto PAS_PLACES = std::chrono::milliseconds(100);
// The XML of an OCPP 1.6 envelope is at most eight elements deep, its elements carry a few
// namespace declarations, and its longest list (a local authorisation list) far fewer entries.
constexpr unsigned PROFONDEUR_MAX = 20;
constexpr size_t REPETITIONS_MAX = 10000;
constexpr unsigned ATTRIBUTS_MAX = 32;
// The headers are read within the same bound as the body.
constexpr unsigned long ENTETES_MAX = 64 * 1024;
// What a refused body may still bring before the connection closes.
constexpr auto VIDAGE_DUREE = std::chrono::seconds(2);
constexpr size_t VIDAGE_MAX = 16 * EcouteOCPP::TAILLE_CORPS_MAX;

// The write side shut (the answer then ends with the stream), what the peer still sends is read
// and dropped until it closes its side, for VIDAGE_DUREE and VIDAGE_MAX at most.
void vider_avant_fermeture(int socket)
{
    ::shutdown(socket, SHUT_WR);
    const auto fin = std::chrono::steady_clock::now() + VIDAGE_DUREE;
    char tampon[16384];
    for (size_t lus = 0; lus < VIDAGE_MAX;) {
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
            fin - std::chrono::steady_clock::now());
        pollfd attente{socket, POLLIN, 0};
        if (reste.count() <= 0 || ::poll(&attente, 1, static_cast<int>(reste.count())) != 1)
            return;
        const ssize_t n = ::recv(socket, tampon, sizeof tampon, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return;
        if (n > 0)
            lus += static_cast<size_t>(n);
    }
}

}  // namespace

EcouteOCPP::EcouteOCPP(GestionOCPP* gestion_, int port_, const std::string& adresse_,
                       unsigned connexionsMax_)
    : gestion(gestion_),
      port(port_),
      adresse(adresse_),
      connexionsMax(connexionsMax_ == 0 ? 1 : connexionsMax_),
      service(new ChargePointServiceSoapService(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE))
{
    struct soap* soap = service->soap;
    soap->max_keep_alive = REQUETES_PAR_CONNEXION;
    soap->accept_timeout = DELAI_ACCEPTATION;
    soap->bind_flags = SO_REUSEADDR;
    // A peer gone while it is answered must not end the process.
    soap->socket_flags = MSG_NOSIGNAL;
    soap->fserveloop = &EcouteOCPP::requete_servie;
    // The operations find the server, and through it the manager, from their context.
    soap->user = this;
    fermerMoteur = soap->fclose;
    soap->fclose = &EcouteOCPP::fermer_connexion;
    lireEnteteMoteur = soap->fparsehdr;
    soap->fparsehdr = &EcouteOCPP::lire_entete;
    lireHttpMoteur = soap->fparse;
    soap->fparse = &EcouteOCPP::lire_http;
    recevoirMoteur = soap->frecv;
    soap->frecv = &EcouteOCPP::recevoir;
    soap->ffilterrecv = &EcouteOCPP::filtrer_reception;
    soap->fpreparefinalrecv = &EcouteOCPP::requete_lue;
    soap->transfer_timeout = DELAI_REQUETE;
    soap->recv_maxlength = TAILLE_CORPS_MAX + ENTETES_MAX;
    soap->maxlevel = PROFONDEUR_MAX;
    soap->maxoccurs = REPETITIONS_MAX;
}

EcouteOCPP::~EcouteOCPP()
{
    arret = true;
    {
        // Wakes an accept in progress.
        std::lock_guard<std::mutex> verrou(mutexMaitre);
        if (soap_valid_socket(service->soap->master))
            ::shutdown(service->soap->master, SHUT_RDWR);
    }
    {
        // Wakes the wait for a free connection and every connection being served.
        std::lock_guard<std::mutex> verrou(mutexConnexions);
        for (const auto& [contexte, etat] : etats)
            if (etat.socket >= 0)
                ::shutdown(etat.socket, SHUT_RDWR);
    }
    finConnexion.notify_all();
    reveilDelais.notify_all();
    if (fil.joinable())
        fil.join();
    if (filDelais.joinable())
        filDelais.join();
    std::unique_lock<std::mutex> verrou(mutexConnexions);
    finConnexion.wait(verrou, [this] { return connexions == 0; });
    verrou.unlock();
    delete service;
}

void EcouteOCPP::demarrer()
{
    fil = std::thread(&EcouteOCPP::boucle_ecoute, this);
    plateforme::nommerFil(fil.native_handle(), "soap-ecoute");
    filDelais = std::thread(&EcouteOCPP::surveiller_delais, this);
    plateforme::nommerFil(filDelais.native_handle(), "soap-delais");
}

void EcouteOCPP::surveiller_delais()
{
    std::unique_lock<std::mutex> verrou(mutexConnexions);
    while (!arret) {
        const auto maintenant = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> prochaine;
        for (auto& [contexte, etat] : etats) {
            if (!etat.attente || etat.socket < 0)
                continue;
            const auto echeance = etat.depuis + std::chrono::seconds(DELAI_REQUETE);
            if (echeance <= maintenant) {
                // The connection's thread sees its socket closed and ends.
                ::shutdown(etat.socket, SHUT_RDWR);
                etat.attente = false;
            } else if (!prochaine || echeance < *prochaine) {
                prochaine = echeance;
            }
        }
        // Asleep until the earliest time limit; with none, until a connection waits. A
        // connection that starts waiting has the latest time limit of all.
        if (prochaine) {
            reveilDelais.wait_until(verrou, *prochaine, [this] { return arret.load(); });
        } else {
            surveillanceAuRepos = true;
            reveilDelais.wait(verrou, [this] { return arret || !surveillanceAuRepos; });
        }
    }
}

void EcouteOCPP::eveiller_surveillance()
{
    if (surveillanceAuRepos) {
        surveillanceAuRepos = false;
        reveilDelais.notify_one();
    }
}

void EcouteOCPP::log(int niveau, const std::string& texte) const
{
    journaliser(nom, niveau, texte);
}

unsigned EcouteOCPP::get_connexions() const
{
    std::lock_guard<std::mutex> verrou(mutexConnexions);
    return connexions;
}

void EcouteOCPP::boucle_ecoute()
{
    while (!arret) {
        ecouter();
        if (!arret)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void EcouteOCPP::ecouter()
{
    struct soap* soap = service->soap;
    SOAP_SOCKET maitre;
    {
        // The stop shuts the listening socket down under this lock.
        std::lock_guard<std::mutex> verrou(mutexMaitre);
        if (arret)
            return;
        maitre = soap_bind(soap, adresse.empty() ? nullptr : adresse.c_str(), port, BACKLOG);
    }
    if (!soap_valid_socket(maitre)) {
        if (soap->errnum != derniere_erreur) {
            derniere_erreur = soap->errnum;
            // The operator sees which port and what to do about it.
            const std::string quoi = derniere_erreur == EADDRINUSE
                                         ? " - port " + std::to_string(port) +
                                               " already in use: stop what listens there or set "
                                               "another port in portEcoute of /home/root/setup.xml"
                                         : " - port " + std::to_string(port) + ": " +
                                               std::strerror(derniere_erreur);
            log(NIVEAU_ERREUR, "[Ecoute] - erreur:" + std::to_string(derniere_erreur) + quoi);
        }
        if (actif) {
            log(NIVEAU_ERREUR, "[Ecoute] - inactive -");
            actif = false;
        }
        return;
    }
    if (!actif) {
        log(NIVEAU_INFO, "[Ecoute] - active -");
        actif = true;
    }
    sockaddr_in lie{};
    socklen_t taille = sizeof lie;
    if (::getsockname(maitre, reinterpret_cast<sockaddr*>(&lie), &taille) == 0)
        portLie = ntohs(lie.sin_port);
    boucle_acceptation();
    portLie = 0;
    std::lock_guard<std::mutex> verrou(mutexMaitre);
    soap_closesocket(soap->master);
    soap->master = SOAP_INVALID_SOCKET;
}

int EcouteOCPP::boucle_acceptation()
{
    struct soap* soap = service->soap;
    while (!arret) {
        {
            // Beyond the cap, connections wait in the backlog until a place is free or given up.
            std::unique_lock<std::mutex> verrou(mutexConnexions);
            while (!finConnexion.wait_for(verrou, PAS_PLACES, [this] {
                return connexions < connexionsMax || arret;
            })) {
                verrou.unlock();
                liberer_place();
                verrou.lock();
            }
        }
        if (arret)
            break;
        if (!soap_valid_socket(soap_accept(soap)))
            return soap->error;
        lancer_connexion();
    }
    return SOAP_OK;
}

struct EcouteOCPP::Connexion {
    EcouteOCPP* ecoute;
    ChargePointServiceSoapService* service;
};

void EcouteOCPP::lancer_connexion()
{
    struct soap* soap = service->soap;
    ChargePointServiceSoapService* copie = service->copy();
    if (copie == nullptr || copie->soap == nullptr) {
        log(NIVEAU_ERREUR, "[Ecoute] - connexion fermée: contexte non copié");
        soap_closesocket(soap->socket);
        soap->socket = SOAP_INVALID_SOCKET;
        delete copie;
        return;
    }
    // The accepted socket now belongs to the copy.
    soap->socket = SOAP_INVALID_SOCKET;
    copie->soap->recv_timeout = DELAI_RECEPTION;
    copie->soap->send_timeout = DELAI_ENVOI;
    {
        std::lock_guard<std::mutex> verrou(mutexConnexions);
        ++connexions;
        etats.emplace(copie->soap,
                      EtatConnexion{copie->soap->socket, true, std::chrono::steady_clock::now(),
                                    BornesXml(ATTRIBUTS_MAX, PROFONDEUR_MAX), std::nullopt, false,
                                    false, std::nullopt, false});
        eveiller_surveillance();
        if (arret)
            ::shutdown(copie->soap->socket, SHUT_RDWR);
    }
    auto* connexion = new Connexion{this, copie};
    pthread_attr_t attributs;
    pthread_attr_init(&attributs);
    pthread_attr_setdetachstate(&attributs, PTHREAD_CREATE_DETACHED);
    pthread_t fil_connexion;
    const int erreur =
        pthread_create(&fil_connexion, &attributs, &EcouteOCPP::traiter_connexion, connexion);
    pthread_attr_destroy(&attributs);
    if (erreur != 0) {
        log(NIVEAU_ERREUR,
            "[Ecoute] - connexion fermée: fil non créé (" + std::string(std::strerror(erreur)) + ")");
        delete connexion;
        terminer_connexion(copie);
    }
}

void EcouteOCPP::liberer_place()
{
    {
        // A caller waits in the backlog when the listening socket has a connection to accept.
        std::lock_guard<std::mutex> verrou(mutexMaitre);
        pollfd attente{service->soap->master, POLLIN, 0};
        if (!soap_valid_socket(attente.fd) || ::poll(&attente, 1, 0) != 1)
            return;
    }
    std::lock_guard<std::mutex> verrou(mutexConnexions);
    const auto limite = std::chrono::steady_clock::now() - ATTENTE_CEDEE;
    const EtatConnexion* plusAncienne = nullptr;
    for (const auto& [contexte, etat] : etats)
        if (etat.attente && etat.socket >= 0 && etat.depuis <= limite &&
            (plusAncienne == nullptr || etat.depuis < plusAncienne->depuis))
            plusAncienne = &etat;
    if (plusAncienne == nullptr)
        return;
    // The connection's thread sees its socket closed, ends and frees the place.
    ::shutdown(plusAncienne->socket, SHUT_RDWR);
}

void EcouteOCPP::marquer(struct soap* soap, bool attente)
{
    auto* ecoute = static_cast<EcouteOCPP*>(soap->user);
    std::lock_guard<std::mutex> verrou(ecoute->mutexConnexions);
    const auto etat = ecoute->etats.find(soap);
    if (etat == ecoute->etats.end())
        return;
    etat->second.attente = attente;
    etat->second.depuis = std::chrono::steady_clock::now();
    if (attente) {
        etat->second.bornes.reprendre();
        etat->second.corpsRestant.reset();
        etat->second.corpsEnCours = false;
        etat->second.morceaux.reset();
        etat->second.excedent = false;
        ecoute->eveiller_surveillance();
    }
}

int EcouteOCPP::requete_lue(struct soap* soap)
{
    // Bytes already received past the body belong to a next request sent without waiting for
    // this answer: the engine would drop them with its buffer and leave the peer waiting, so
    // this answer closes the connection and the peer sends that request again.
    auto* ecoute = static_cast<EcouteOCPP*>(soap->user);
    EtatConnexion* etat = ecoute->etat(soap);
    int statut = SOAP_OK;
    if (etat != nullptr) {
        // A chunked body is whole before it is answered: it may still grow past the bound.
        statut = ecoute->finir_morceaux(soap, *etat);
        if ((etat->corpsRestant && *etat->corpsRestant < 0) || etat->excedent ||
            (etat->morceaux && etat->morceaux->etat() != CorpsMorceaux::Etat::Fini))
            soap->keep_alive = 0;
    }
    marquer(soap, false);
    return statut;
}

// Between two requests of one connection, what the previous one allocated is released.
int EcouteOCPP::requete_servie(struct soap* soap)
{
    soap_destroy(soap);
    soap_end(soap);
    marquer(soap, true);
    return SOAP_OK;
}

int EcouteOCPP::lire_entete(struct soap* soap, const char* cle, const char* valeur)
{
    auto* ecoute = static_cast<EcouteOCPP*>(soap->user);
    // Refused before any of the body is read.
    if (::strcasecmp(cle, "Content-Length") == 0 &&
        std::strtoull(valeur, nullptr, 10) > TAILLE_CORPS_MAX) {
        if (EtatConnexion* etat = ecoute->etat(soap))
            etat->corpsRefuse = true;
        return 413;
    }
    return ecoute->lireEnteteMoteur(soap, cle, valeur);
}

int EcouteOCPP::lire_http(struct soap* soap)
{
    auto* ecoute = static_cast<EcouteOCPP*>(soap->user);
    EtatConnexion* etat = ecoute->etat(soap);
    if (etat != nullptr) {
        etat->corpsRestant.reset();
        etat->morceaux.reset();
    }
    const int erreur = ecoute->lireHttpMoteur(soap);
    if (erreur != SOAP_OK || etat == nullptr)
        return erreur;
    // What follows the headers in the engine's buffer is already the body's.
    char* const debut = soap->buf + soap->bufidx;
    size_t corps = soap->buflen - soap->bufidx;
    if ((soap->imode & SOAP_IO) == SOAP_IO_CHUNK) {
        // Which of the two ends the body is anybody's guess: refused.
        if (soap->length > 0) {
            etat->corpsRefuse = true;
            return 400;
        }
        // The engine reads a plain body, decoded here (in place for what it holds already).
        soap->imode &= ~SOAP_IO;
        etat->morceaux.emplace(TAILLE_CORPS_MAX);
        const CorpsMorceaux::Lecture lecture = etat->morceaux->lire(debut, corps, debut);
        if (const int statut = statut_morceaux(*etat, lecture, corps))
            return statut;
        corps = lecture.corps;
        soap->buflen = soap->bufidx + corps;
    } else if (soap->length > 0) {
        etat->corpsRestant =
            static_cast<long long>(soap->length) - static_cast<long long>(corps);
    }
    // From here on the XML bounds count what is received; the headers are none of theirs.
    etat->corpsEnCours = true;
    return etat->bornes.lire(debut, corps) ? SOAP_OK : SOAP_SYNTAX_ERROR;
}

int EcouteOCPP::statut_morceaux(EtatConnexion& etat, const CorpsMorceaux::Lecture& lecture,
                                size_t recus)
{
    switch (etat.morceaux->etat()) {
    case CorpsMorceaux::Etat::Malforme:
        etat.corpsRefuse = true;
        return 400;
    case CorpsMorceaux::Etat::TropGrand:
        etat.corpsRefuse = true;
        return 413;
    case CorpsMorceaux::Etat::Fini:
        if (lecture.lus < recus)
            etat.excedent = true;
        return SOAP_OK;
    case CorpsMorceaux::Etat::EnCours:
        break;
    }
    return SOAP_OK;
}

int EcouteOCPP::finir_morceaux(struct soap* soap, EtatConnexion& etat)
{
    char tampon[16384];
    while (etat.morceaux && etat.morceaux->etat() == CorpsMorceaux::Etat::EnCours) {
        const size_t recus = recevoirMoteur(soap, tampon, sizeof tampon);
        if (recus == 0)
            break;
        if (const int statut =
                statut_morceaux(etat, etat.morceaux->lire(tampon, recus, tampon), recus))
            return statut;
    }
    return SOAP_OK;
}

size_t EcouteOCPP::recevoir(struct soap* soap, char* tampon, size_t taille)
{
    auto* ecoute = static_cast<EcouteOCPP*>(soap->user);
    EtatConnexion* etat = ecoute->etat(soap);
    if (etat != nullptr && etat->morceaux) {
        // At least one byte of body at each call: a read that brought framing only is not the
        // end of the input.
        while (etat->morceaux->etat() == CorpsMorceaux::Etat::EnCours) {
            const size_t recus = ecoute->recevoirMoteur(soap, tampon, taille);
            if (recus == 0)
                return 0;
            const CorpsMorceaux::Lecture lecture = etat->morceaux->lire(tampon, recus, tampon);
            if (const int statut = statut_morceaux(*etat, lecture, recus)) {
                soap->error = statut;
                return 0;
            }
            if (lecture.corps > 0)
                return lecture.corps;
        }
        // Past its last chunk, as past an announced length, the envelope is cut short.
        soap->error = SOAP_SYNTAX_ERROR;
        return 0;
    }
    if (etat == nullptr || !etat->corpsRestant)
        return ecoute->recevoirMoteur(soap, tampon, taille);
    // Past its announced length, a body has ended: the parser gets the end of input at once
    // instead of waiting for bytes the peer will never send (or that are its next request), and
    // the peer gets a fault, the envelope being cut short.
    if (*etat->corpsRestant <= 0) {
        soap->error = SOAP_SYNTAX_ERROR;
        return 0;
    }
    const size_t lus = ecoute->recevoirMoteur(
        soap, tampon, std::min(taille, static_cast<size_t>(*etat->corpsRestant)));
    *etat->corpsRestant -= static_cast<long long>(lus);
    return lus;
}

EcouteOCPP::EtatConnexion* EcouteOCPP::etat(const struct soap* soap)
{
    std::lock_guard<std::mutex> verrou(mutexConnexions);
    const auto trouve = etats.find(soap);
    return trouve == etats.end() ? nullptr : &trouve->second;
}

int EcouteOCPP::filtrer_reception(struct soap* soap, char* tampon, size_t* taille, size_t)
{
    // The bounds are counted by the connection's own thread, without the lock the other
    // connections and the deadline supervisor share.
    EtatConnexion* etat = static_cast<EcouteOCPP*>(soap->user)->etat(soap);
    if (etat != nullptr && etat->corpsEnCours && !etat->bornes.lire(tampon, *taille))
        return SOAP_SYNTAX_ERROR;
    return SOAP_OK;
}

int EcouteOCPP::fermer_connexion(struct soap* soap)
{
    auto* ecoute = static_cast<EcouteOCPP*>(soap->user);
    // A peer that sends its whole body before it reads is still sending the refused one: closed
    // on unread bytes, the socket would be reset, and the reset can destroy the refusal before
    // the peer reads it. The socket stays registered meanwhile, so a stop still ends the wait.
    const EtatConnexion* refuse = ecoute->etat(soap);
    if (refuse != nullptr && refuse->corpsRefuse && soap_valid_socket(soap->socket))
        vider_avant_fermeture(soap->socket);
    {
        std::lock_guard<std::mutex> verrou(ecoute->mutexConnexions);
        const auto etat = ecoute->etats.find(soap);
        if (etat != ecoute->etats.end())
            etat->second.socket = -1;
    }
    return ecoute->fermerMoteur(soap);
}

void* EcouteOCPP::traiter_connexion(void* argument)
{
    plateforme::nommerFil(pthread_self(), "soap-connexion");
    auto* connexion = static_cast<Connexion*>(argument);
    EcouteOCPP* ecoute = connexion->ecoute;
    ChargePointServiceSoapService* copie = connexion->service;
    delete connexion;
    copie->serve();
    ecoute->terminer_connexion(copie);
    return nullptr;
}

void EcouteOCPP::terminer_connexion(ChargePointServiceSoapService* copie)
{
    {
        std::lock_guard<std::mutex> verrou(mutexConnexions);
        etats.erase(copie->soap);
    }
    // Closes the socket and releases everything the connection allocated.
    delete copie;
    std::lock_guard<std::mutex> verrou(mutexConnexions);
    --connexions;
    finConnexion.notify_all();
}
