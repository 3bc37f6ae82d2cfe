#include "ocpp/parseur_xml_ocpp.h"

#include "common/log.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "system/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

std::string texte(const XMLElement& parent, const char* nom)
{
    const XMLElement* e = parent.FirstChildElement(nom);
    return e != nullptr && e->GetText() != nullptr ? e->GetText() : std::string();
}

// An unsigned number of the element; defaut when missing or unreadable.
uint32_t nombre(const XMLElement& parent, const char* nom, uint32_t defaut)
{
    const XMLElement* e = parent.FirstChildElement(nom);
    unsigned valeur = defaut;
    if (e != nullptr && e->QueryUnsignedText(&valeur) != tinyxml2::XML_SUCCESS)
        valeur = defaut;
    return e != nullptr ? valeur : defaut;
}

bool meme_message(const XMLElement& element, const MessageOCPP& message)
{
    return message.get_type() == element.Name() && texte(element, "uuid") == message.get_uuid();
}

}  // namespace

ParseurXML_OCPP::ParseurXML_OCPP(const std::string& chemin_) : chemin(chemin_) {}

ParseurXML_OCPP::~ParseurXML_OCPP() = default;

void ParseurXML_OCPP::log(int niveau, const std::string& texte) const
{
    journaliser("XML", niveau, "[OCPP] " + texte);
}

void ParseurXML_OCPP::squelette()
{
    document.Clear();
    XMLElement* ocpp = document.NewElement("OCPP");
    document.InsertFirstChild(ocpp);
    for (int p = 0; p < NOMBRE_PRIORITES; ++p) {
        XMLElement* liste = ocpp->InsertNewChildElement("liste");
        liste->InsertNewChildElement("priorite")->SetText(p);
        liste->InsertNewChildElement("messages");
    }
}

void ParseurXML_OCPP::charger()
{
    if (charge)
        return;
    charge = true;
    const tinyxml2::XMLError erreur = document.LoadFile(chemin.c_str());
    if (erreur != tinyxml2::XML_SUCCESS) {
        log(NIVEAU_ERREUR, "[RecupBaliseMsg] Erreur chargement document " + chemin + ": " +
                               tinyxml2::XMLDocument::ErrorIDToName(erreur));
        if (erreur != tinyxml2::XML_ERROR_FILE_NOT_FOUND &&
            erreur != tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
            // Saved requests are never silently thrown away: the file is kept for a look by hand.
            const std::string ecarte = plateforme::renameCorruptAside(chemin);
            log(NIVEAU_ERREUR, "[RecupBaliseMsg] document illisible " +
                                   (ecarte.empty() ? "non déplacé: " + chemin
                                                   : "mis de côté: " + ecarte));
        }
    }
    // Private (it carries payment reports) before anything is written: the atomic replace keeps
    // the mode it finds.
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    if (erreur == tinyxml2::XML_SUCCESS)
        return;  // a missing root is made by racine()
    squelette();
    ecrire("[Generation]");
}

bool ParseurXML_OCPP::ecrire(const char* operation)
{
    tinyxml2::XMLPrinter imprimante;
    document.Print(&imprimante);
    if (plateforme::writeFileAtomically(chemin, std::string(imprimante.CStr())))
        return true;
    // The next operation reloads what the disk holds, so memory never runs ahead of it.
    charge = false;
    log(NIVEAU_ERREUR, std::string(operation) + " Erreur sauvegarde document " + chemin + ": " +
                           std::strerror(errno));
    return false;
}

XMLElement* ParseurXML_OCPP::racine()
{
    charger();
    XMLElement* ocpp = document.FirstChildElement("OCPP");
    if (ocpp == nullptr) {
        ocpp = document.NewElement("OCPP");
        document.InsertFirstChild(ocpp);
    }
    return ocpp;
}

XMLElement* ParseurXML_OCPP::messages(int priorite)
{
    XMLElement* ocpp = racine();
    XMLElement* choisie = nullptr;
    // The last list of that priority wins.
    for (XMLElement* l = ocpp->FirstChildElement("liste"); l; l = l->NextSiblingElement("liste"))
        if (const XMLElement* p = l->FirstChildElement("priorite")) {
            unsigned valeur = 0;
            if (p->QueryUnsignedText(&valeur) == tinyxml2::XML_SUCCESS &&
                static_cast<int>(valeur) == priorite)
                choisie = l;
        }
    bool change = false;
    if (choisie == nullptr) {
        choisie = ocpp->InsertNewChildElement("liste");
        choisie->InsertNewChildElement("priorite")->SetText(priorite);
        change = true;
    }
    XMLElement* liste = choisie->FirstChildElement("messages");
    if (liste == nullptr) {
        liste = choisie->InsertNewChildElement("messages");
        change = true;
    }
    if (change)
        ecrire("[RecupBaliseMsg]");
    return liste;
}

void ParseurXML_OCPP::ecrire_element(XMLElement& parent, const MessageOCPP& message)
{
    XMLElement& e = *parent.InsertNewChildElement(message.get_type().c_str());
    XMLElement& entete = *e.InsertNewChildElement("header");
    entete.InsertNewChildElement("chargeBoxIdentity")->SetText(message.get_chargeBoxIdentity().c_str());
    entete.InsertNewChildElement("url")->SetText(message.get_url().c_str());
    message.sauvegarder_champs(e);
    e.InsertNewChildElement("uuid")->SetText(message.get_uuid().c_str());
    e.InsertNewChildElement("priorite")->SetText(message.get_priorite());
    e.InsertNewChildElement("numeroTentative")->SetText(message.get_numeroTentative());
    e.InsertNewChildElement("nombreTentativesMax")->SetText(message.get_nombreTentativesMax());
    e.InsertNewChildElement("interval")->SetText(message.get_interval());
    e.InsertNewChildElement("intervalEcoule")->SetText(message.get_intervalEcoule());
}

std::unique_ptr<MessageOCPP> ParseurXML_OCPP::reconstruire(const XMLElement& element,
                                                           int prioriteListe)
{
    using Relire = std::unique_ptr<MessageOCPP> (*)(const std::string&, const std::string&,
                                                    const XMLElement&);
    static const std::pair<const char*, Relire> kinds[] = {
        {"DataTransfer", &MessageOCPP_DataTransfer::relire},
        {"DiagnosticsStatusNotification", &MessageOCPP_DiagnosticsStatusNotification::relire},
        {"FirmwareStatusNotification", &MessageOCPP_FirmwareStatusNotification::relire},
        {"MeterValues", &MessageOCPP_MeterValues::relire},
        {"StartTransaction", &MessageOCPP_StartTransaction::relire},
        {"StatusNotification", &MessageOCPP_StatusNotification::relire},
        {"StopTransaction", &MessageOCPP_StopTransaction::relire}};
    const XMLElement* entete = element.FirstChildElement("header");
    const XMLElement* req = element.FirstChildElement("req");
    if (entete == nullptr || req == nullptr)
        return nullptr;
    for (const auto& [nom, relire] : kinds) {
        if (std::strcmp(nom, element.Name()) != 0)
            continue;
        std::unique_ptr<MessageOCPP> message =
            relire(texte(*entete, "chargeBoxIdentity"), texte(*entete, "url"), *req);
        if (message)
            message->restaurer(texte(element, "uuid"),
                               static_cast<int>(nombre(element, "priorite",
                                                       static_cast<uint32_t>(prioriteListe))),
                               nombre(element, "numeroTentative", 0),
                               nombre(element, "nombreTentativesMax", 0),
                               nombre(element, "interval", 0), nombre(element, "intervalEcoule", 0));
        return message;
    }
    return nullptr;
}

bool ParseurXML_OCPP::ajouter(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    ecrire_element(*messages(message.get_priorite()), message);
    return ecrire("[Ajout]");
}

std::unique_ptr<MessageOCPP> ParseurXML_OCPP::charger_message(const std::string& identite)
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (int p = 0; p < NOMBRE_PRIORITES; ++p)
        for (XMLElement* e = messages(p)->FirstChildElement(); e; e = e->NextSiblingElement()) {
            std::unique_ptr<MessageOCPP> message = reconstruire(*e, p);
            if (message && (identite.empty() || message->get_chargeBoxIdentity() == identite))
                return message;
        }
    return nullptr;
}

void ParseurXML_OCPP::mettre_a_jour(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return;
    std::lock_guard<std::mutex> verrou(mutex);
    XMLElement* liste = messages(message.get_priorite());
    for (XMLElement* e = liste->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!meme_message(*e, message))
            continue;
        // Written last in the list, then moved right after the old one (unless it is there
        // already: the old one was the last), which goes.
        ecrire_element(*liste, message);
        XMLElement* nouveau = liste->LastChildElement();
        if (e->NextSibling() != nouveau)
            liste->InsertAfterChild(e, nouveau);
        liste->DeleteChild(e);
        break;
    }
    ecrire("[Maj]");
}

int ParseurXML_OCPP::supprimer(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return 1;
    std::lock_guard<std::mutex> verrou(mutex);
    XMLElement* liste = messages(message.get_priorite());
    for (XMLElement* e = liste->FirstChildElement(); e;) {
        XMLElement* suivant = e->NextSiblingElement();
        if (meme_message(*e, message))
            liste->DeleteChild(e);
        e = suivant;
    }
    return ecrire("[Suppr]") ? 0 : 1;
}

int ParseurXML_OCPP::nettoyer()
{
    std::lock_guard<std::mutex> verrou(mutex);
    charge = true;
    squelette();
    return ecrire("[Nettoyage]") ? 0 : 1;
}

void ParseurXML_OCPP::effacer()
{
    std::lock_guard<std::mutex> verrou(mutex);
    log(NIVEAU_INFO, "[Clear] Effacement contenu de fichier " + chemin);
    if (std::FILE* f = std::fopen(chemin.c_str(), "w"))
        std::fclose(f);
    charge = false;
}

void ParseurXML_OCPP::renseigner_transactionId(const MessageOCPP_StartTransaction& start,
                                               int transactionId)
{
    std::lock_guard<std::mutex> verrou(mutex);
    bool change = false;
    for (int p = 0; p < NOMBRE_PRIORITES; ++p) {
        bool apres = false;
        for (XMLElement* e = messages(p)->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const XMLElement* entete = e->FirstChildElement("header");
            XMLElement* req = e->FirstChildElement("req");
            if (entete == nullptr || req == nullptr ||
                texte(*entete, "chargeBoxIdentity") != start.get_chargeBoxIdentity())
                continue;
            const std::string nom = e->Name();
            const bool stop = nom == "StopTransaction";
            if (nom == "StartTransaction" && nombre(*req, "connectorId", 0) ==
                                                 static_cast<uint32_t>(start.get_connectorId())) {
                if (apres)
                    break;  // the next transaction of that connector begins here
                apres = texte(*e, "uuid") == start.get_uuid();
                continue;
            }
            if (!apres || (!stop && nom != "MeterValues") ||
                nombre(*req, "connectorId", 0) != static_cast<uint32_t>(start.get_connectorId()))
                continue;
            XMLElement* id = req->FirstChildElement("transactionId");
            if (id != nullptr && texte(*req, "transactionId") == "0") {
                id->SetText(transactionId);
                change = true;
            }
        }
    }
    if (change)
        ecrire("[Maj]");
}
