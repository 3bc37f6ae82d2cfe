/*
 * Opens one CAN interface through the platform layer and moves frames both ways between its socket
 * and the boards' decoders and encoders. On the receive path, the socket notifier fires
 * rec_trames. It drains every waiting frame, logs error frames and asks for a restart, and splits
 * the other frames' identifiers into the ring. traiter_receptions later pops them, finds the first
 * descriptor with the same identifier and calls its decoder. On the send path, traiter_emissions
 * encodes and writes queued frames in queue order, and periodic ones stay queued; filters may be
 * declared before or after init, since the list is kept and installed on each successful opening.
 */
#include "gestionnaire_can.h"

#include "console.h"
#include "system/clock.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <net/if.h>

std::time_t maintenant()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

std::string hexa(uint32_t valeur)
{
    // Eight hex digits and the terminator fit in 16 bytes, so the text is never cut: 0x2A0F305
    // gives "2a0f305".
    char texte[16];
    std::snprintf(texte, sizeof texte, "%x", valeur);
    return texte;
}

GestionnaireCAN::GestionnaireCAN(const std::string& interface)
    : interface_(interface), derniere_reception_(maintenant())
{
}

GestionnaireCAN::~GestionnaireCAN()
{
    delete notificateur_;
}

int GestionnaireCAN::init()
{
    std::string raison;
    // Cleared so the ENODEV test below sees only what this opening left in errno.
    errno = 0;
    auto bus = plateforme::can::open(interface_, &raison);
    if (!bus) {
        // An interface that cannot be found is a failure to retry: binding to "every CAN
        // interface" instead would mix other buses' frames into this one.
        if (errno == ENODEV) {
            if (echec_a_signaler(EchecOuverture::LIAISON))
                ecrireConsole(interface_, CONSOLE_ERREUR,
                              interface_ + ": error in socket bind - " + raison);
            return -2;
        }
        if (echec_a_signaler(EchecOuverture::SOCKET))
            ecrireConsole(interface_, CONSOLE_ERREUR,
                          interface_ + ": error while opening socket - " + raison);
        return -1;
    }
    ecrireConsole(interface_, CONSOLE_INFO,
                  interface_ + ": at index " + std::to_string(if_nametoindex(interface_.c_str())));

    // Only the classes in CLASSES_ERREUR_ECOUTEES reach rec_trames as error frames; a refused mask
    // fails the whole opening with -1.
    if (!bus->setErrorMask(CLASSES_ERREUR_ECOUTEES)) {
        // Saved because ecrireConsole may change errno before perror reports it.
        const int erreur = errno;
        if (echec_a_signaler(EchecOuverture::FILTRE_ERREURS)) {
            ecrireConsole(interface_, CONSOLE_ERREUR,
                          "Erreur sur affectation filtre des erreurs pour socket: " +
                              std::to_string(bus->fd()) + " -1");
            errno = erreur;
            std::perror("setsockopt");
        }
        return -1;
    }

    // The old notifier watches the old socket's descriptor, so it goes before bus_ is replaced and
    // that socket closed.
    delete notificateur_;
    notificateur_ = nullptr;
    {
        // Filters declared while the bus was closed apply from the first opening on.
        std::lock_guard<std::mutex> verrou(verrouReception_);
        // Under the lock because ajouter_filtre tests bus_ and installs filters on it from another
        // thread.
        bus_ = std::move(bus);
        if (!filtres_.empty())
            installer_filtres();
    }
    notificateur_ = new QSocketNotifier(bus_->fd(), QSocketNotifier::Read);
    if (!notificateur_->isEnabled())
        return -3;
    connect(notificateur_, &QSocketNotifier::activated, this, &GestionnaireCAN::rec_trames);
    return 0;
}

bool GestionnaireCAN::echec_a_signaler(EchecOuverture cause)
{
    // Replacing the throttle on a change of cause is what lets a different cause through.
    // dernier_echec_ is not reset by a successful opening, so a later failure with the same cause
    // still shares the old throttle.
    if (cause != dernier_echec_) {
        dernier_echec_ = cause;
        echecs_ouverture_ = plateforme::LogThrottle(INTERVALLE_ECHECS_OUVERTURE);
    }
    return echecs_ouverture_.allow(plateforme::horloge().monotonic());
}

void GestionnaireCAN::ajouter_filtre(std::unique_ptr<TrameCAN_Recue> descripteur)
{
    // Read before the move, since the descriptor belongs to descripteurs_ afterwards.
    const uint32_t identifiant = descripteur->identifiant();
    ecrireConsole(interface_, CONSOLE_INFO, "rajout en écoute: 0x" + hexa(identifiant));
    std::lock_guard<std::mutex> verrou(verrouReception_);
    // The descriptor is in its list before the filter lets its frames in.
    descripteurs_.push_back(std::move(descripteur));
    // No flag bit in the mask: standard and extended frames match alike on bits 0-23.
    filtres_.push_back(can_filter{identifiant, 0xFFFFFF});
    // With the bus closed the filter is only recorded, and init installs the whole list later;
    // with it open, the full list is sent again, not just the new entry.
    if (bus_ && !installer_filtres())
        ecrireConsole(interface_, CONSOLE_ERREUR,
                      "rajout en écoute: 0x" + hexa(identifiant) + " - " +
                          "erreur sur affectation filtre raw: -1");
}

bool GestionnaireCAN::installer_filtres()
{
    // setFilters gets the whole list each time, so the socket's filter set follows filtres_.
    if (bus_->setFilters(filtres_))
        return true;
    std::perror("setsockopt");
    return false;
}

void GestionnaireCAN::ajouter_trame_a_emettre(std::unique_ptr<TrameCAN_AEmettre> trame)
{
    std::lock_guard<std::mutex> verrou(verrouEmission_);
    file_emission_.push_back(std::move(trame));
}

void GestionnaireCAN::rec_trames()
{
    if (!bus_) {
        ecrireConsole(interface_, CONSOLE_INFO, "************ socket is down ****************");
        return;
    }
    can_frame frame{};
    // Timeout 0: a read that finds nothing returns at once, so the loop below ends as soon as the
    // socket is empty.
    if (bus_->read(frame, 0) <= 0)
        return;
    // Separates a burst whose very first data frame meets a full ring, which returns without
    // touching derniere_reception_, from one that already handled frames and still records the
    // time.
    bool premiere = true;
    do {
        if (frame.can_id & CAN_ERR_FLAG) {
            char texte[64];
            // Longest text: 17 characters of prefix, 24 for eight " xx" bytes and ")" make 42,
            // within 64.
            int n = std::snprintf(texte, sizeof texte, "ERR.(0x%08x -", frame.can_id);
            for (int i = 0; i < 8; ++i)
                n += std::snprintf(texte + n, sizeof texte - n, " %02x", frame.data[i]);
            std::snprintf(texte + n, sizeof texte - n, ")");
            ecrireConsole(interface_, CONSOLE_ATTENTION, texte);
            // Error frames never enter the ring, so they take no slot there.
            redemarrer_interface(interface_, frame.can_id, frame.data);
        } else {
            if (compte_ >= TAILLE_ANNEAU) {
                // Ring full: the frame is lost and the burst ends.
                if (premiere)
                    return;
                break;
            }
            auto trame = std::make_unique<TrameCAN_Recue>();
            // Example: can_id 0x82A0F305 (extended flag set) gives base 0x2A00000, code 0xF300 and
            // adresse 0x05. The masks drop bits 28-31, so the flag bits never reach identifiant(),
            // which gives 0x2A0F305.
            trame->code = frame.can_id & MASQUE_CODE;
            trame->base = frame.can_id & MASQUE_BASE;
            trame->adresse = frame.can_id & MASQUE_ADRESSE;
            // A DLC above 8 is clamped so the copy stays within the 8-byte buffers: 15 becomes 8.
            trame->longueur = frame.can_dlc > 8 ? 8 : frame.can_dlc;
            std::memcpy(trame->donnees, frame.data, trame->longueur);
            empiler_reception(std::move(trame));
        }
        premiere = false;
    } while (bus_->read(frame, 0) > 0);
    // Recorded once per burst, not per frame.
    derniere_reception_.store(maintenant());
}

void GestionnaireCAN::empiler_reception(std::unique_ptr<TrameCAN_Recue> trame)
{
    // Positions wrap, so 999 is followed by 0. compte_ stops at TAILLE_ANNEAU, and rec_trames
    // checks it before calling, so its frames never land on an unread slot.
    anneau_[ecriture_] = std::move(trame);
    ecriture_ = (ecriture_ + 1) % TAILLE_ANNEAU;
    if (compte_ < TAILLE_ANNEAU)
        ++compte_;
}

std::unique_ptr<TrameCAN_Recue> GestionnaireCAN::depiler_reception()
{
    if (compte_ == 0)
        return nullptr;
    // Moving out leaves the slot empty, so the ring keeps no pointer to a frame handed to a
    // decoder.
    std::unique_ptr<TrameCAN_Recue> trame = std::move(anneau_[lecture_]);
    lecture_ = (lecture_ + 1) % TAILLE_ANNEAU;
    --compte_;
    return trame;
}

void GestionnaireCAN::traiter_receptions()
{
    // At most 100 frames per call bounds the time one call takes; the rest wait for the next call.
    for (unsigned n = 0; n < DECODAGES_PAR_TOUR; ++n) {
        std::unique_ptr<TrameCAN_Recue> trame = depiler_reception();
        if (!trame)
            return;
        {
            // Compared on bits 0-27: only the first declared descriptor decodes.
            std::lock_guard<std::mutex> verrou(verrouReception_);
            // Decoder and owner are copied under the lock, and the call is made after the lock is
            // released. A decoder may therefore call ajouter_filtre, which takes the same lock. A
            // frame with no matching descriptor is freed at the end of the iteration.
            for (const auto& descripteur : descripteurs_) {
                if (descripteur->identifiant() == trame->identifiant()) {
                    trame->proprietaire = descripteur->proprietaire;
                    trame->decodeur = descripteur->decodeur;
                    break;
                }
            }
        }
        if (trame->decodeur)
            trame->decodeur(this, trame.get(), trame->proprietaire);
    }
}

int GestionnaireCAN::emettre_trame(TrameCAN_AEmettre& trame)
{
    // The encoder runs before the bus test, so it refreshes the data even when the write then
    // fails.
    if (trame.encodeur)
        trame.encodeur(this, &trame, 0);
    if (!bus_)
        return ENETDOWN;
    can_frame frame{};
    // Always sent as an extended frame, whatever the identifier's value.
    frame.can_id = trame.identifiant() | CAN_EFF_FLAG;
    frame.can_dlc = trame.longueur;
    std::memcpy(frame.data, trame.donnees, sizeof frame.data);
    // Cleared so a short write that sets no errno is still reported, as EIO.
    errno = 0;
    if (bus_->write(frame) == static_cast<int>(sizeof frame))
        return 0;
    return errno ? errno : EIO;
}

void GestionnaireCAN::traiter_emissions()
{
    // The lock is held across every encoder call, so an encoder must not call
    // ajouter_trame_a_emettre.
    std::lock_guard<std::mutex> verrou(verrouEmission_);
    for (auto it = file_emission_.begin(); it != file_emission_.end();) {
        TrameCAN_AEmettre& trame = **it;
        // A decompte of 0 sends now; otherwise it is decremented and the frame goes only when it
        // reaches 0. With periode 3 the frame is sent, the next two passes skip it (2, then 1),
        // and the third pass sends again.
        if (trame.decompte != 0 && --trame.decompte != 0) {
            ++it;
            continue;
        }
        const int erreur = emettre_trame(trame);
        if (erreur != 0) {
            // Not sent: the frame keeps its place and the pass ends, so the order holds. A full
            // buffer drains by itself; any other failure is reported once until a frame goes
            // out again.
            if (erreur != EAGAIN && erreur != ENOBUFS && erreur != derniere_erreur_emission_)
                ecrireConsole(interface_, CONSOLE_ERREUR,
                              "erreur sur émission trame 0x" + hexa(trame.identifiant()) + ": " +
                                  std::strerror(erreur));
            // Reaching here means decompte is 0, so the frame is tried again on the very next
            // pass.
            derniere_erreur_emission_ = erreur;
            return;
        }
        derniere_erreur_emission_ = 0;
        if (trame.periode != 0) {
            trame.decompte = trame.periode;
            ++it;
        } else {
            // One-shot frames leave the queue only once written.
            it = file_emission_.erase(it);
        }
    }
}
