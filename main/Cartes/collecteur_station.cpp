/*
 * Gathers the station input bits (emergency stop, door, D1, D7, DC session) of this station and of
 * its peers, and derives installation-wide values from them. MAP_Dev holds one bit per source for
 * each input under a mutex, reads each input as the OR of its sources, and signals only real
 * changes; MAP_Local is this station's own image. CollecteurStation keeps a linked list of images
 * by id, fed by peers' frames and by the local image, and ORs every image into its own bits. The
 * local state is sent on each change, and also by actualiser once the send timer has run out.
 */
#include "Cartes/collecteur_station.h"

#include "common/log.h"
#include "system/clock.h"

#include <iostream>

namespace {

// The whole line is built as one string before a single write and a flush.
void journal(const std::string& tag, int niveau, const std::string& texte)
{
    std::cout << (enteteLog(tag, niveau) + texte + '\n') << std::flush;
}

}  // namespace

MAP_Dev::MAP_Dev(u_int16_t id_) : id(id_) {}

// Sources at or beyond NOMBRE_SOURCES are ignored, and only a real change is stored, logged and
// signalled. The signal is emitted after the lock is released, so a directly connected slot such
// as recalculer can read this image without blocking on its mutex.
void MAP_Dev::changer(Bit bit, bool valeur, unsigned source)
{
    if (source >= NOMBRE_SOURCES)
        return;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        if (bits[bit][source] == valeur)
            return;
        bits[bit][source] = valeur;
    }
    static const char* const libelles[NOMBRE_BITS] = {"aru", "porte", "D1", "D7", "session dc"};
    journaliserChangement(libelles[bit], source, valeur);
    switch (bit) {
    case ARU: emit event_maj_aru(valeur); break;
    case PORTE: emit event_maj_porte(valeur); break;
    case D1: emit event_maj_d1(valeur); break;
    case D7: emit event_maj_d7(valeur); break;
    case SESSION_DC: emit event_maj_session_dc(valeur); break;
    case NOMBRE_BITS: break;
    }
}

// An input is on when any source reports it: source 0 off and source 1 on reads true.
bool MAP_Dev::lire(Bit bit) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    for (bool b : bits[bit]) {
        if (b)
            return true;
    }
    return false;
}

void MAP_Dev::set_aru(bool valeur, unsigned source) { changer(ARU, valeur, source); }
void MAP_Dev::set_porte(bool valeur, unsigned source) { changer(PORTE, valeur, source); }
void MAP_Dev::set_d1(bool valeur, unsigned source) { changer(D1, valeur, source); }
void MAP_Dev::set_d7(bool valeur, unsigned source) { changer(D7, valeur, source); }
void MAP_Dev::set_session_dc(bool valeur, unsigned source) { changer(SESSION_DC, valeur, source); }
bool MAP_Dev::get_aru() const { return lire(ARU); }
bool MAP_Dev::get_porte() const { return lire(PORTE); }
bool MAP_Dev::get_d1() const { return lire(D1); }
bool MAP_Dev::get_d7() const { return lire(D7); }
bool MAP_Dev::get_session_dc() const { return lire(SESSION_DC); }

// The base log leaves out the source; MAP_Local's version adds it.
void MAP_Dev::journaliserChangement(const std::string& libelle, unsigned, bool valeur)
{
    journal(nom, NIVEAU_INFO, "id " + std::to_string(id) + " -> " + libelle + " / " +
                                  (valeur ? "true" : "false"));
}

MAP_Local::MAP_Local(u_int16_t id) : MAP_Dev(id)
{
    nom = "LOCDEV";
}

void MAP_Local::journaliserChangement(const std::string& libelle, unsigned source, bool valeur)
{
    journal(nom, NIVEAU_INFO, "id " + std::to_string(get_id()) + " -> " + libelle + "[" +
                                  std::to_string(source) + "] passe à " + (valeur ? "1" : "0"));
}

CollecteurStation::CollecteurStation(u_int16_t idStation)
    : mapLocale(idStation), listeMAP(new ListeChainee<MAP_Dev>())
{
    // The collector's own wiring, made here once: a local change goes out at once as the
    // station-inputs frame (queued when the change comes from the CAN thread).
    connect(this, &CollecteurStation::event_maj_trame_envoyee, this,
            &CollecteurStation::slot_envoi_trame_station);
    connect(&mapLocale, &MAP_Dev::event_maj_aru, this,
            &CollecteurStation::slot_maj_aru_trame_envoi);
    connect(&mapLocale, &MAP_Dev::event_maj_porte, this,
            &CollecteurStation::slot_maj_porte_trame_envoi);
    connect(&mapLocale, &MAP_Dev::event_maj_d1, this,
            &CollecteurStation::slot_maj_d1_trame_envoi);
    connect(&mapLocale, &MAP_Dev::event_maj_d7, this,
            &CollecteurStation::slot_maj_d7_trame_envoi);
    connect(&mapLocale, &MAP_Dev::event_maj_session_dc, this,
            &CollecteurStation::slot_maj_session_dc_trame_envoi);
    // The installation-wide bits follow a local change at once, on the thread that made it (the
    // CAN thread's decoders): the emergency-stop supervision reads them without waiting for the
    // main loop, which may be held by a command, the disk or a peer.
    for (void (MAP_Dev::*signal)(bool) :
         {&MAP_Dev::event_maj_aru, &MAP_Dev::event_maj_porte, &MAP_Dev::event_maj_d1,
          &MAP_Dev::event_maj_d7, &MAP_Dev::event_maj_session_dc})
        connect(&mapLocale, signal, this, &CollecteurStation::recalculer, Qt::DirectConnection);
}

// The list is emptied and deleted under the list lock, so no frame being integrated walks it
// meanwhile.
CollecteurStation::~CollecteurStation()
{
    std::lock_guard<std::mutex> verrou(mutexListe);
    listeMAP->vider();
    delete listeMAP;
}

// Copied under the list lock, so callers get a snapshot they can use without it; this includes the
// station's own id once the local image has been integrated.
std::vector<u_int16_t> CollecteurStation::get_idsConnus() const
{
    std::vector<u_int16_t> ids;
    std::lock_guard<std::mutex> verrou(mutexListe);
    for (const ListeChainee<MAP_Dev>* n = listeMAP; n != nullptr; n = n->suivant) {
        if (n->element != nullptr)
            ids.push_back(n->element->get_id());
    }
    return ids;
}

void CollecteurStation::slot_reception_trame_station(u_int16_t id, bool aru_, bool porte_,
                                                     bool d1_, bool d7_, bool sessionDC)
{
    // The atomic exchange makes only the first frame carrying our own id give a warning; every
    // later one is dropped silently.
    if (id == mapLocale.get_id()) {
        // Another station configured with our id, or our own frame looped back: taking it
        // would overwrite (or clear) this station's own inputs.
        if (!idPropreSignale.exchange(true))
            journal(tag, NIVEAU_ATTENTION, "trame reçue avec l'id de cette station (" +
                                               std::to_string(id) + ") -> ignorée");
        return;
    }
    // Peers' frames and local recalculations come from different threads, so both hold the list
    // lock across integration and derivation.
    std::lock_guard<std::mutex> verrou(mutexListe);
    integrer(id, aru_, porte_, d1_, d7_, sessionDC);
    deduireBitsInstallation();
}

// Finds the image for id, creating and logging a new one the first time it is seen, and stores the
// frame's bits as source 1 of that image. The caller holds mutexListe.
void CollecteurStation::integrer(u_int16_t id, bool aru_, bool porte_, bool d1_, bool d7_,
                                 bool sessionDC)
{
    MAP_Dev* image = nullptr;
    for (ListeChainee<MAP_Dev>* n = listeMAP; n != nullptr && image == nullptr; n = n->suivant) {
        if (n->element != nullptr && n->element->get_id() == id)
            image = n->element;
    }
    if (image == nullptr) {
        image = new MAP_Dev(id);
        listeMAP->ajouter(image);
        journal(tag, NIVEAU_AJOUT, "rajout nouvel id reçu " + std::to_string(id));
    }
    image->set_aru(aru_, 1);
    image->set_porte(porte_, 1);
    image->set_d1(d1_, 1);
    image->set_d7(d7_, 1);
    image->set_session_dc(sessionDC, 1);
}

// Copies the local image's bits, each already the OR of its local sources, into the list's image
// for this station's id, so the installation OR includes them. Through its direct connections, it
// runs on the thread that changed the bit.
void CollecteurStation::recalculer()
{
    std::lock_guard<std::mutex> verrou(mutexListe);
    integrer(mapLocale.get_id(), mapLocale.get_aru(), mapLocale.get_porte(), mapLocale.get_d1(),
             mapLocale.get_d7(), mapLocale.get_session_dc());
    deduireBitsInstallation();
}

// Each installation bit is the OR over all known images, this station's included: one peer with
// its door open keeps the porte bit true. The caller holds mutexListe.
void CollecteurStation::deduireBitsInstallation()
{
    bool bits[5] = {};
    for (const ListeChainee<MAP_Dev>* n = listeMAP; n != nullptr; n = n->suivant) {
        const MAP_Dev* image = n->element;
        if (image == nullptr)
            continue;
        bits[0] = bits[0] || image->get_aru();
        bits[1] = bits[1] || image->get_porte();
        bits[2] = bits[2] || image->get_d1();
        bits[3] = bits[3] || image->get_d7();
        bits[4] = bits[4] || image->get_session_dc();
    }
    set_aru(bits[0]);
    set_porte(bits[1]);
    set_d1(bits[2]);
    set_d7(bits[3]);
    set_sessionDC(bits[4]);
}

// Recomputes on every call, but sends the local state only when the timer never ran or has run
// out, and then restarts it; calls in between only recompute.
void CollecteurStation::actualiser()
{
    recalculer();
    if (!minuterieEnCours()) {
        emit event_envoi_trame(mapLocale.get_id(), mapLocale.get_aru(), mapLocale.get_porte(),
                               mapLocale.get_d1(), mapLocale.get_d7(),
                               mapLocale.get_session_dc());
        relancerMinuterie();
    }
}

// The deadline is on the monotonic clock, so a change of wall-clock time neither delays nor
// hastens the next periodic send.
void CollecteurStation::relancerMinuterie()
{
    std::lock_guard<std::mutex> verrou(mutexMinuterie);
    minuterieLancee = true;
    echeanceEnvoi = plateforme::horloge().monotonic() + PERIODE_ENVOI;
}

// False before the first periodic send and once the deadline is reached.
bool CollecteurStation::minuterieEnCours() const
{
    std::lock_guard<std::mutex> verrou(mutexMinuterie);
    return minuterieLancee && plateforme::horloge().monotonic() < echeanceEnvoi;
}

void CollecteurStation::envoyerImmediatement()
{
    // Every bit as the OR of its sources, the changed one included: a door still open on
    // another source is never sent as closed.
    emit event_maj_trame_envoyee(mapLocale.get_id(), mapLocale.get_aru(), mapLocale.get_porte(),
                                 mapLocale.get_d1(), mapLocale.get_d7(),
                                 mapLocale.get_session_dc());
}

// A local change sends the whole frame at once and leaves the periodic timer untouched.
void CollecteurStation::slot_maj_aru_trame_envoi(bool) { envoyerImmediatement(); }
void CollecteurStation::slot_maj_porte_trame_envoi(bool) { envoyerImmediatement(); }
void CollecteurStation::slot_maj_d1_trame_envoi(bool) { envoyerImmediatement(); }
void CollecteurStation::slot_maj_d7_trame_envoi(bool) { envoyerImmediatement(); }
void CollecteurStation::slot_maj_session_dc_trame_envoi(bool) { envoyerImmediatement(); }

// Re-emits the immediate frame, after its queued hop, as the same send signal the periodic path
// uses.
void CollecteurStation::slot_envoi_trame_station(u_int16_t id, bool aru_, bool porte_, bool d1_,
                                                 bool d7_, bool sessionDC)
{
    emit event_envoi_trame(id, aru_, porte_, d1_, d7_, sessionDC);
}
