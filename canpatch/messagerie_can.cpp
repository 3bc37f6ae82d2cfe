/*
 * Runs CAN messaging on its own QThread and tracks the liveness of CAN boards. demarrer() creates
 * the thread and moves the messaging into it, where process() builds the GestionnaireCAN and loops
 * in boucle() until arret_ is set. The main thread talks to the loop through atomics and signals,
 * and terminer() stops it. Carte_CAN registers its receive filters with its bus and compares the
 * board's life byte across calls to verifier_communication().
 */
#include "messagerie_can.h"

#include "console.h"
#include "common/passage_fil.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace {

// One start deadline shared by every instance; atomic so it can be changed while a start is
// waiting on it.
std::atomic<long long> attenteMaxDemarrageMs{3000};

void pause(std::chrono::milliseconds duree)
{
    std::this_thread::sleep_for(duree);
}

}  // namespace

MessagerieCAN::MessagerieCAN(const std::string& uuid, const std::string& interface,
                             const std::string& debit, Environnement* proprietaire,
                             const std::string& description)
    : BusCom(proprietaire, uuid, description), interface_(interface), debit_(debit)
{
    demarreur_ = &MessagerieCAN::demarrer;
}

MessagerieCAN::~MessagerieCAN()
{
    // The manager is created by process(), so it is null if the thread never ran.
    delete gestionnaire_.load();
}

void MessagerieCAN::set_attente_max_demarrage(std::chrono::milliseconds attente)
{
    attenteMaxDemarrageMs.store(attente.count());
}

// When the messaging finishes, it quits its thread and deletes itself, and the thread deletes
// itself once it has ended. process() runs in the new thread because it is connected to started()
// after the move.
void MessagerieCAN::demarrer(bool& resultat, Environnement*, BusCom* bus)
{
    auto* messagerie = static_cast<MessagerieCAN*>(bus);
    auto* thread = new QThread();
    messagerie->thread_ = thread;
    messagerie->moveToThread(thread);
    connect(messagerie, &MessagerieCAN::finished, thread, &QThread::quit);
    connect(messagerie, &MessagerieCAN::finished, messagerie, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::started, messagerie, &MessagerieCAN::process);
    annoncerFinDeFil(thread);
    thread->start(QThread::InheritPriority);

    // At least 100 passes of 10 ms, and on until the bus is open; the wait is bounded so that
    // a bus that never opens fails the start instead of hanging it.
    const auto limite = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(attenteMaxDemarrageMs.load());
    // With the default 3000 ms deadline, the bus has about two seconds after the 100th pass to
    // open. Events are pumped so that queued work on the calling thread is not blocked.
    for (unsigned passes = 0;; ++passes) {
        if (passes >= 100 && messagerie->bus_ouvert())
            break;
        // Returning here leaves resultat unchanged.
        if (std::chrono::steady_clock::now() >= limite)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pause(std::chrono::milliseconds(10));
    }
    resultat = true;
}

// With no thread, the base class termination applies.
void MessagerieCAN::terminer()
{
    QThread* thread = thread_;
    if (!thread) {
        BusCom::terminer();
        return;
    }
    arret_.store(true);
    // finished() may quit the thread before its event loop has started, which then runs on;
    // so quit again until the thread has ended. By then the messaging has deleted itself:
    // touch nothing of it after.
    while (!thread->wait(QDeadlineTimer(10)))
        thread->quit();
    constaterFinDeFil(thread);
}

// Under Qt's automatic connections, these signals emitted from another thread are queued, so the
// frames are built here during boucle()'s processEvents().
void MessagerieCAN::process()
{
    gestionnaire_.store(new GestionnaireCAN(interface_));
    connect(this, &MessagerieCAN::event_lifebit, this, &MessagerieCAN::slot_envoi_trame_generique);
    connect(this, &BusCom::event_maj_aru, this, &MessagerieCAN::slot_envoi_trame_generique);
    connect(this, &MessagerieCAN::event_reset, this, &MessagerieCAN::slot_envoi_trame_reset_all);
    boucle();
    emit finished();
}

int MessagerieCAN::ouvrir_bus()
{
    // init() returning 0 marks the bus open; any other value leaves it closed, and boucle() tries
    // again.
    const int resultat = gestionnaire_.load()->init();
    if (resultat == 0)
        bus_ouvert_.store(true);
    return resultat;
}

void MessagerieCAN::boucle()
{
    GestionnaireCAN* gestionnaire = gestionnaire_.load();
    std::time_t derniere_vie = maintenant();
    while (!arret_demande()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const std::time_t t = maintenant();

        // The reception time is reset after forcing a restart, so the next restart waits another
        // SILENCE_MAX_S instead of firing on every pass.
        if (raz_sur_silence_.load()) {
            if (gestionnaire->derniere_reception() + SILENCE_MAX_S < t) {
                ecrireConsole(uuid(), CONSOLE_ATTENTION, "timeout: réceptions");
                gestionnaire->forcer_redemarrage();
                gestionnaire->set_derniere_reception(t);
            } else if (t < gestionnaire->derniere_reception()) {
                gestionnaire->set_derniere_reception(t);  // clock set back
            }
        }

        // One life tick per change of maintenant(). The counter wraps from 255 to 0, and a clock
        // set back resyncs the tick time without emitting.
        if (derniere_vie < t) {
            compteur_vie_.store((compteur_vie_.load() + 1) % 256);
            emit event_lifebit();
            derniere_vie = t;
        } else if (t < derniere_vie) {
            derniere_vie = t;
        }

        if (!bus_ouvert()) {
            pause(std::chrono::milliseconds(10));
            ouvrir_bus();
        }
        if (bus_ouvert()) {
            gestionnaire->traiter_receptions();
            gestionnaire->traiter_emissions();
        }
        pause(std::chrono::milliseconds(1));
    }
}

void MessagerieCAN::positionner_aru(uint8_t etat)
{
    etat_aru_.store(etat);
    emit event_maj_aru();
}

void MessagerieCAN::gerer_raz_interface(bool raz)
{
    // Logs only when the setting actually changes.
    if (raz_sur_silence_.exchange(raz) == raz)
        return;
    ecrireConsole(uuid(), CONSOLE_ATTENTION, raz ? "raz interface gérée" : "raz interface non gérée");
}

void MessagerieCAN::ajouter_filtre(std::unique_ptr<TrameCAN_Recue> descripteur)
{
    // Before process() has created the manager, the descriptor is refused and destroyed.
    if (GestionnaireCAN* gestionnaire = gestionnaire_.load())
        gestionnaire->ajouter_filtre(std::move(descripteur));
    else
        ecrireConsole(uuid(), CONSOLE_ERREUR,
                      "bus non démarré: écoute refusée (0x" + hexa(descripteur->identifiant()) + ")");
}

void MessagerieCAN::ajouter_trame_a_emettre(std::unique_ptr<TrameCAN_AEmettre> trame)
{
    if (GestionnaireCAN* gestionnaire = gestionnaire_.load())
        gestionnaire->ajouter_trame_a_emettre(std::move(trame));
    else
        ecrireConsole(uuid(), CONSOLE_ERREUR,
                      "bus non démarré: trame 0x" + hexa(trame->identifiant()) + " non émise");
}

// Eight-byte frame with the command in byte 0 and the life counter in byte 7.
void MessagerieCAN::envoyer_trame_generique(uint8_t octet0)
{
    auto trame = std::make_unique<TrameCAN_AEmettre>();
    trame->base = BASE_TRAME_GENERIQUE;
    trame->longueur = 8;
    trame->donnees[0] = octet0;
    trame->donnees[7] = static_cast<uint8_t>(compteur_vie_.load());
    trame->proprietaire = this;
    ajouter_trame_a_emettre(std::move(trame));
}

void MessagerieCAN::slot_envoi_trame_generique()
{
    // Command is twice the ARU state, plus 1 for a reset: state 1 gives 2, and the reset gives 3.
    envoyer_trame_generique(static_cast<uint8_t>(etat_aru_.load() * 2));
}

void MessagerieCAN::slot_envoi_trame_reset_all()
{
    envoyer_trame_generique(static_cast<uint8_t>(etat_aru_.load() * 2 + 1));
}

Carte_CAN::Carte_CAN(Environnement* proprietaire, const std::string& uuid, MessagerieCAN* bus,
                     uint8_t adresse)
    : Carte(proprietaire, uuid), bus_(bus), adresse_(adresse)
{
}

void Carte_CAN::declarer(uint32_t base, uint32_t code, TrameCAN_Recue::Decodeur decodeur)
{
    auto descripteur = std::make_unique<TrameCAN_Recue>();
    descripteur->code = code;
    descripteur->base = base;
    descripteur->adresse = adresse_;
    descripteur->longueur = 8;
    descripteur->proprietaire = this;
    descripteur->decodeur = decodeur;
    bus_->ajouter_filtre(std::move(descripteur));
}

void Carte_CAN::ajouter_verifications(uint16_t n)
{
    // Wraps to 0 near the 16-bit limit. Otherwise it adds only while below limite_vie_, and can
    // overshoot it: with a limit of 5, a count of 4 and n of 3 it becomes 7.
    if (verifications_inchangees_ >= 0xFFFF - n)
        verifications_inchangees_ = 0;
    else if (verifications_inchangees_ < limite_vie_)
        verifications_inchangees_ += n;
}

void Carte_CAN::verifier_communication()
{
    const uint8_t vie = octet_vie();
    bool silencieuse = false;
    // With limite_vie_ 3, a board stuck on the same life byte is declared silent on the third
    // unchanged check. With a limit of 0 it is silent on the first. A silent board comes back only
    // when its life byte next differs from the last value seen.
    if (communicante_) {
        if (vie == dernier_octet_vie_) {
            if (verifications_inchangees_ >= 0xFFFE) {
                verifications_inchangees_ = 0;
                silencieuse = limite_vie_ == 0;
            } else if (verifications_inchangees_ >= limite_vie_ ||
                       ++verifications_inchangees_ >= limite_vie_) {
                silencieuse = true;
            }
        } else {
            verifications_inchangees_ = 0;
            dernier_octet_vie_ = vie;
        }
    } else if (vie != dernier_octet_vie_) {
        dernier_octet_vie_ = vie;
        verifications_inchangees_ = 0;
        communicante_ = true;
        ecrireConsole(uuid(), CONSOLE_ATTENTION, "communique de nouveau");
        sur_retour_communication();
    }
    if (silencieuse) {
        verifications_inchangees_ = 0;
        communicante_ = false;
        ecrireConsole(uuid(), CONSOLE_ERREUR, "ne communique plus");
        sur_perte_communication();
    }
}
