/*
 * Builds and runs the station's side of the CAN protocol. The encoders fill the bytes of periodic
 * frames from the boards' B register tables each time they go out. process() drives a schedule of
 * passes that is fixed on the monotonic clock, and it sleeps in Qt's event loop between passes
 * that have work. Each slot checks readiness and then queues a frame on the Gestionnaire_can
 * through mettreEnFile. gestionnaire stays null until demarrer() has built the manager, and
 * canPret turns on only once every frame is registered, so slots called before then drop their
 * frames.
 */
#include "Cartes/gestion_can.h"

#include "Configuration/configuration_produit.h"
#include "Esclaves/esclave.h"
#include "common/log.h"
#include "Cartes/trames_cartes.h"

#include "system/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <iostream>

namespace {

// Board identifiers of the board list (get_esclave).
constexpr int ID_AC = 1;
constexpr int ID_DC = 2;
constexpr int ID_GPU = 7;

// Station frames.
constexpr uint32_t TRAME_DC_COMMANDE = 0x1600100;
constexpr uint32_t TRAME_AC_COMMANDE = 0x4003C8;
constexpr uint32_t TRAME_AC_BOBINE = 0x4005C8;
constexpr uint32_t TRAME_GPU_COMMANDE = 0x2000000;
constexpr uint32_t TRAME_GPU_RESET_HARD = 0x2000200;
constexpr uint32_t TRAME_RFID_COMMANDE = 0x4010C8;
constexpr uint32_t TRAME_STATION = 0x1C00100;
constexpr uint32_t TRAME_GENERIQUE = 0x1E00000;

constexpr auto PERIODE_PASSE = std::chrono::milliseconds(GestionCAN::PERIODE_MS);
// After a stall longer than this (a suspended machine, a jump of a test's clock) the passes
// missed are skipped rather than run in a burst.
constexpr long RATTRAPAGE_MAX = 200;

constexpr int32_t PERIODE_DC = 10;
constexpr int32_t PERIODE_AC = 30;
constexpr int32_t PERIODE_RESET_HARD = 200;

// trouvee starts at null, so a board missing from the list yields nullptr; every encoder checks
// for this and leaves the frame's bytes untouched.
Esclave* carte(int identifiant)
{
    Esclave* trouvee = nullptr;
    get_esclave(&trouvee, identifiant);
    return trouvee;
}

// Keeps the low 8 bits: 0x1234 gives 0x34 and -1 gives 0xFF.
uint8_t octet(int valeur)
{
    return static_cast<uint8_t>(valeur & 0xFF);
}

// Command bits 0..2 of a board; flags 1 and 3 are one-shot and cleared once sent.
uint8_t bitsCommande(Esclave& esclave)
{
    // Example: commande1 true, commande2 true and commande3 false give 0b011 = 3. Flag 2 is not
    // cleared, so it goes out in every frame until someone else resets it.
    const uint8_t bits = static_cast<uint8_t>(esclave.get_commande1() | esclave.get_commande2() << 1 |
                                              esclave.get_commande3() << 2);
    esclave.set_commande1(false);
    esclave.set_commande3(false);
    return bits;
}

void encoderDC(Gestionnaire_can*, uint32_t, uint8_t* data)
{
    Esclave* dc = carte(ID_DC);
    if (dc == nullptr)
        return;
    const TableRegistres& b = dc->B();
    data[0] = bitsCommande(*dc);
    data[1] = octet(b.lire(0, 0));
    data[2] = octet(b.lire(1, 0));
    // Byte 3 combines two registers: B[0][9] = 1 and B[0][10] = 0x101 give 1 + 2 × 0x01 = 3,
    // truncated to 8 bits.
    data[3] = octet(b.lire(0, 9) + 2 * (b.lire(0, 10) & 0xFF));
    data[4] = octet(b.lire(0, 8));
}

// AC command 0x4003C8: message type in byte 0, B[groupe][registre] in byte 1, group in byte 7.
Gestionnaire_can::Encodeur encodeurAC(uint8_t type, int groupe, int registre)
{
    // The lambda captures type, groupe and registre by value, so each of the four registered AC
    // frames keeps its own register while sharing one identifier.
    return [=](Gestionnaire_can*, uint32_t, uint8_t* data) {
        Esclave* ac = carte(ID_AC);
        if (ac == nullptr)
            return;
        data[0] = type;
        data[1] = octet(ac->B().lire(groupe, registre));
        data[7] = static_cast<uint8_t>(groupe);
    };
}

// With no AC board present, data[0] keeps whatever the registered message held.
void encoderBobine(Gestionnaire_can*, uint32_t, uint8_t* data)
{
    if (Esclave* ac = carte(ID_AC))
        data[0] = octet(ac->B().lire(0, 2));
}

void encoderResetArm(Gestionnaire_can*, uint32_t, uint8_t* data)
{
    if (carte(ID_AC) == nullptr)
        return;
    data[0] = 7;
    data[1] = 1;
}

// Bytes 1–4 carry B[0][16] and B[0][20] as 16-bit big-endian values (0x0123 becomes 0x01 then
// 0x23). With marche false, bytes 5 and 6 go out as zero.
Gestionnaire_can::Encodeur encodeurGPU(bool marche)
{
    return [=](Gestionnaire_can*, uint32_t, uint8_t* data) {
        Esclave* gpu = carte(ID_GPU);
        if (gpu == nullptr)
            return;
        const TableRegistres& b = gpu->B();
        data[0] = bitsCommande(*gpu);
        data[1] = octet(b.lire(0, 16) >> 8);
        data[2] = octet(b.lire(0, 16));
        data[3] = octet(b.lire(0, 20) >> 8);
        data[4] = octet(b.lire(0, 20));
        data[5] = marche ? octet(b.lire(0, 19)) : 0;
        data[6] = marche ? octet(b.lire(0, 21)) : 0;
        data[7] = 0;
    };
}

// Copies the given bytes into data from byte 0 onward, in order.
MessageCan_s message(uint32_t identifiant, std::initializer_list<uint8_t> octets = {})
{
    MessageCan_s m;
    m.id = identifiant;
    int i = 0;
    for (uint8_t o : octets)
        m.data[i++] = o;
    return m;
}

}  // namespace

GestionCAN::GestionCAN(std::string nomInterface_, int variante_)
    : nomInterface(std::move(nomInterface_)), variante(variante_)
{
}

int GestionCAN::varianteProduit()
{
    // Called as a default argument, so the configuration singleton is read when each GestionCAN is
    // constructed.
    return ConfigurationProduit::instance().get_variante();
}

GestionCAN::~GestionCAN() = default;

void GestionCAN::process()
{
    // The manager and its frame table must exist before the schedule starts, so demarrer() runs
    // first.
    demarrer();
    QAbstractEventDispatcher* const boucle = QAbstractEventDispatcher::instance();
    // A test's clock wakes the thread when it moves.
    const int abonnement = plateforme::abonnerHorloge([boucle] { boucle->wakeUp(); });
    QTimer reveil;
    reveil.setSingleShot(true);
    reveil.setTimerType(Qt::PreciseTimer);
    // Anchors the schedule: pass N is due at debut + N × PERIODE_PASSE, and pass 0 is due at once.
    debut = plateforme::horloge().monotonic();
    prochainePasse = 0;
    while (enMarche) {
        rattraper();
        attendre(reveil);
    }
    // The loop may have ended on its own wake-up (a pass, a frame) between arreter()'s flag and
    // its wake-up: it is over once arreter() lets this go.
    { std::lock_guard<std::mutex> attente(verrouArret); }
    // The subscription captures this thread's dispatcher, so it is dropped before the thread can
    // end.
    plateforme::desabonnerHorloge(abonnement);
    termine.store(true, std::memory_order_release);
    emit finished();
}

void GestionCAN::arreter()
{
    // An event wakes the thread's wait through Qt's own queue; Qt wakes the thread's dispatcher
    // after it lets go of that queue, so the thread, woken meanwhile by a pass of its own, could
    // end and delete its dispatcher under the wake-up: it waits for this lock first.
    std::lock_guard<std::mutex> verrou(verrouArret);
    enMarche = false;
    // The empty event only ends processEvents(WaitForMoreEvents) in attendre(); the loop then sees
    // enMarche false.
    QCoreApplication::postEvent(this, new QEvent(QEvent::None));
}

std::chrono::steady_clock::time_point GestionCAN::echeancePasse(long passe) const
{
    // Example: pass 3 is due at debut + 15 ms.
    return debut + passe * PERIODE_PASSE;
}

long GestionCAN::passeDueA(std::chrono::steady_clock::time_point instant) const
{
    // Ceiling division: debut + 12 ms gives (12 + 5 − 1 ns) / 5 = 3, the pass due at 15 ms, while
    // exactly debut + 10 ms gives 2.
    return static_cast<long>((instant - debut + PERIODE_PASSE - std::chrono::nanoseconds(1)) /
                             PERIODE_PASSE);
}

void GestionCAN::rattraper()
{
    const auto maintenant = plateforme::horloge().monotonic();
    // Woken before the next deadline, for a frame or a queued call, no pass runs.
    if (maintenant < echeancePasse(prochainePasse))
        return;
    // Floor division: at debut + 23 ms the last due pass is 4.
    const long derniere = (maintenant - debut) / PERIODE_PASSE;
    // Example: prochainePasse 10 and derniere 500 differ by 490, which exceeds 200, so only pass
    // 500 runs.
    if (derniere - prochainePasse > RATTRAPAGE_MAX)
        prochainePasse = derniere;
    Gestionnaire_can& g = *proprietaire;
    // A busy bus was left unwatched after the last wake-up; it is watched again and read before
    // the passes run.
    if (receptionSuspendue) {
        receptionSuspendue = false;
        g.set_receptionSurveillee(true);
        g.recv_MSG();
    }
    // The last pass is the one running now: it counts every frame queued so far.
    for (; prochainePasse <= derniere; ++prochainePasse)
        passeChronometree(prochainePasse < derniere ? echeancePasse(prochainePasse) : maintenant);
    // Stored once after the loop, so readers on other threads see only whole batches.
    nombrePasses = prochainePasse;
}

void GestionCAN::attendre(QTimer& reveil)
{
    Gestionnaire_can& g = *proprietaire;
    // The next pass with work: the next one while the bus is read once a pass, else the one that
    // sends a frame or the first one of the next whole second (all-boards frame, silence).
    long suivante = prochainePasse;
    // While reception is suspended the next pass is the one due next, so the bus is read once per
    // pass.
    if (!receptionSuspendue) {
        const plateforme::Clock& horloge = plateforme::horloge();
        const auto mur = horloge.wall();
        const auto seconde = std::chrono::floor<std::chrono::seconds>(mur) + std::chrono::seconds(1);
        // Example: wall time 12.300 s puts the next whole second 700 ms ahead, and the pass due at
        // monotonic now + 700 ms is picked.
        suivante = passeDueA(horloge.monotonic() + (seconde - mur));
        const int ticks = g.ticksAvantEmission();
        // A negative count is ignored, leaving the whole-second pass as the next one with work.
        if (ticks >= 0)
            suivante = std::min(suivante, prochainePasse + ticks);
        // Never earlier than the next pass not yet run.
        suivante = std::max(suivante, prochainePasse);
    }
    const std::chrono::nanoseconds attente =
        plateforme::horloge().attenteReelle(echeancePasse(suivante));
    // Zero means the pass is already due, so the loop returns to rattraper() without waiting.
    if (attente == std::chrono::nanoseconds::zero())
        return;
    // An unbounded wait stops the timer, so only a frame, a queued call or a clock move wakes the
    // thread.
    if (attente == std::chrono::nanoseconds::max())
        reveil.stop();
    else
        reveil.start(std::chrono::ceil<std::chrono::milliseconds>(attente));
    const uint64_t recues = g.get_tramesRecues();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Frames arrived during the wait: they are dispatched now and the bus goes unwatched until
    // rattraper() re-arms it at the next due pass.
    if (g.get_tramesRecues() != recues) {
        g.traiterReceptions();
        // A busy bus is read once a pass, not at every frame.
        g.set_receptionSurveillee(false);
        receptionSuspendue = true;
    }
}

void GestionCAN::demarrer()
{
    proprietaire = std::make_unique<Gestionnaire_can>(nomInterface);
    proprietaire->ouvrir();
    // Published only after ouvrir(), so slot_CAN_arm7_reset on another thread sees either null or
    // an opened manager.
    gestionnaire = proprietaire.get();
    journaliser(tag, NIVEAU_INFO, "Lancement gestion");
    enregistrerTrames();
    // Set after every frame is registered, so ready-checking slots never queue ahead of the table.
    canPret = 1;
    // With the current second as start, the first all-boards frame goes out when the next second
    // begins.
    derniereSeconde = Gestionnaire_can::maintenant();
    emit event_can_pret();
}

void GestionCAN::enregistrerTrames()
{
    // Decoders and periodic frames in the protocol's order.
    Gestionnaire_can& g = *proprietaire;
    trames::enregistrerDC(g);
    g.ajouterEmission(TRAME_DC_COMMANDE, encoderDC, 1, 1, PERIODE_DC, message(TRAME_DC_COMMANDE));
    trames::enregistrerAC(g, variante);
    g.ajouterEmission(TRAME_AC_COMMANDE, encodeurAC(3, 0, 1), 1, 1, PERIODE_AC,
                      message(TRAME_AC_COMMANDE));
    g.ajouterEmission(TRAME_AC_COMMANDE, encodeurAC(3, 1, 1), 1, 1, PERIODE_AC,
                      message(TRAME_AC_COMMANDE));
    g.ajouterEmission(TRAME_AC_COMMANDE, encodeurAC(2, 0, 0), 1, 1, PERIODE_AC,
                      message(TRAME_AC_COMMANDE));
    g.ajouterEmission(TRAME_AC_COMMANDE, encodeurAC(2, 1, 0), 1, 1, PERIODE_AC,
                      message(TRAME_AC_COMMANDE));
    g.ajouterEmission(TRAME_AC_BOBINE, encoderBobine, 1, 1, PERIODE_AC, message(TRAME_AC_BOBINE));
    trames::enregistrerGPU(g);
    trames::enregistrerBadge(g);
    // Starts the RFID command off, so the first RFID_set_commande(true) counts as a change and is
    // sent.
    rfidCommande = 0;
    trames::enregistrerStation(g);
}

void GestionCAN::passe()
{
    // Queued slot calls and the socket notifier, whose slot drains the endpoint.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A test-driven pass counts frames up to the current instant.
    passeChronometree(plateforme::horloge().monotonic());
    ++nombrePasses;
}

void GestionCAN::passeChronometree(std::chrono::steady_clock::time_point echeance)
{
    Gestionnaire_can& g = *proprietaire;
    const time_t maintenant = Gestionnaire_can::maintenant();
    // Once the silence deadline has passed, the timeout is handled and the reception time is set
    // to now; the next timeout then waits for a new silence.
    if (g.get_echeanceSilence() < maintenant) {
        g.gererTimeout();
        g.set_derniereReception(maintenant);
    } else if (g.get_derniereReception() > maintenant) {
        g.set_derniereReception(maintenant);
    }

    if (maintenant > derniereSeconde) {
        if (!g.estOuvert())
            g.ouvrir();  // the interface may appear later: try again once a second
        commander_all_Generique();
        derniereSeconde = maintenant;
        // While the RFID command is off, the off frame is repeated once per second.
        if (!rfid_commande_on())
            slot_CAN_rfid_off();
    } else if (maintenant < derniereSeconde) {
        derniereSeconde = maintenant;
    }

    g.traiterReceptions();
    g.traiterEmissions(echeance);
}

uint32_t GestionCAN::compteurVieSuivant()
{
    // Values go ..., 255, 256, 0, 1, ...; commanderGenerique calls this under mutexGenerique.
    compteurVie = compteurVie <= 255 ? compteurVie + 1 : 0;
    return compteurVie;
}

bool GestionCAN::pretSinonSignaler(const char* operation) const
{
    if (canPret)
        return true;
    journaliser(tag, NIVEAU_ERREUR, std::string("-> ") + operation + " -> can non pret");
    return false;
}

void GestionCAN::mettreEnFile(uint32_t identifiant, Gestionnaire_can::Encodeur encodeur,
                              const MessageCan_s& m, uint8_t periodique, int32_t periode)
{
    // A call made before demarrer() built the manager does nothing.
    if (Gestionnaire_can* g = gestionnaire.load())
        g->ajouterEmission(identifiant, std::move(encodeur), 1, periodique, periode, m);
}

void GestionCAN::commander_all_Generique()
{
    commanderGenerique(false);
}

void GestionCAN::commanderGenerique(bool reset)
{
    if (!pretSinonSignaler("event_creer_trame_commande_all_Generique"))
        return;
    std::lock_guard<std::mutex> verrou(mutexGenerique);
    // Example: a reset with modeAru 1 gives 1 + 2 = 3. The lock keeps the mode and the
    // life-counter value of one frame together.
    const uint8_t mode = static_cast<uint8_t>((reset ? 1 : 0) + 2 * modeAru);
    mettreEnFile(TRAME_GENERIQUE, nullptr,
                 message(TRAME_GENERIQUE, {mode, 0, 0, 0, 0, 0, 0, octet(static_cast<int>(
                                                                     compteurVieSuivant()))}));
}

void GestionCAN::slot_sendMessage(uint identifiant, MessageCan_s m)
{
    if (!canPret)
        return;
    mettreEnFile(identifiant, nullptr, m);
}

void GestionCAN::slot_CAN_commande_gpu()
{
    if (pretSinonSignaler("slot_CAN_commande_gpu"))
        mettreEnFile(TRAME_GPU_COMMANDE, encodeurGPU(true), message(TRAME_GPU_COMMANDE));
}

void GestionCAN::slot_CAN_commande_gpu_off()
{
    if (canPret)
        mettreEnFile(TRAME_GPU_COMMANDE, encodeurGPU(false), message(TRAME_GPU_COMMANDE));
}

void GestionCAN::slot_CAN_commande_ac(uint groupe)
{
    if (!pretSinonSignaler("slot_CAN_commande_ac"))
        return;
    // Only groups 0 and 1 have AC command frames registered; other values are dropped.
    if (groupe > 1)
        return;
    mettreEnFile(TRAME_AC_COMMANDE, encodeurAC(3, static_cast<int>(groupe), 1),
                 message(TRAME_AC_COMMANDE));
}

void GestionCAN::slot_commander_all_Reset()
{
    commanderGenerique(true);
}

void GestionCAN::commanderModeAru(int mode)
{
    std::unique_lock<std::mutex> verrou(mutexGenerique);
    // An unchanged mode sends nothing; the regular once-per-second frame already carries it.
    if (modeAru == mode)
        return;
    // The new mode first, so that the frame sent now already carries it.
    modeAru = static_cast<uint8_t>(mode);
    // Released before commander_all_Generique, which takes the same non-recursive mutex again.
    verrou.unlock();
    commander_all_Generique();
}

void GestionCAN::slot_commander_all_modeAru_on()
{
    commanderModeAru(1);
}

void GestionCAN::slot_commander_all_modeAru_off()
{
    commanderModeAru(0);
}

void GestionCAN::slot_CAN_Periodique_resetHard_success()
{
    // Queued as periodic, with PERIODE_RESET_HARD as its period.
    if (pretSinonSignaler("event_creer_trame_resetHard_success"))
        mettreEnFile(TRAME_GPU_RESET_HARD, nullptr,
                     message(TRAME_GPU_RESET_HARD, {1, 0, 0, 0, 0, 0, 0, 0x55}), 1,
                     PERIODE_RESET_HARD);
}

void GestionCAN::slot_CAN_rfid_lancement()
{
    if (pretSinonSignaler("slot_CAN_rfid_lancement"))
        mettreEnFile(TRAME_RFID_COMMANDE, nullptr, message(TRAME_RFID_COMMANDE, {1, 0x66}));
}

void GestionCAN::slot_CAN_rfid_off()
{
    if (pretSinonSignaler("slot_CAN_rfid_off"))
        mettreEnFile(TRAME_RFID_COMMANDE, nullptr, message(TRAME_RFID_COMMANDE, {0, 0}));
}

void GestionCAN::RFID_set_commande(bool commande)
{
    // Only a change of the command sends a frame.
    if (commande == static_cast<bool>(rfidCommande))
        return;
    rfidCommande = commande;
    slot_CAN_rfid_commande();
}

void GestionCAN::slot_CAN_rfid_commande()
{
    if (canPret)
        mettreEnFile(TRAME_RFID_COMMANDE, nullptr,
                     message(TRAME_RFID_COMMANDE, {static_cast<uint8_t>(rfidCommande ? 1 : 0)}));
}

void GestionCAN::slot_CAN_station_tors(u_int16_t station, bool aru, bool porte, bool d1, bool d7,
                                       bool sessionDC)
{
    if (!pretSinonSignaler("slot_CAN_station_tors"))
        return;
    const uint8_t entrees =
        static_cast<uint8_t>(aru | porte << 1 | d1 << 2 | d7 << 3);
    mettreEnFile(TRAME_STATION, nullptr,
                 message(TRAME_STATION, {static_cast<uint8_t>(station >> 8),
                                         static_cast<uint8_t>(station & 0xFF), entrees,
                                         static_cast<uint8_t>(sessionDC ? 1 : 0)}));
}

void GestionCAN::slot_CAN_arm7_reset()
{
    // Called before a reset from the main loop, possibly before this thread built its manager.
    if (gestionnaire.load() == nullptr) {
        journaliser(tag, NIVEAU_ERREUR, "-> slot_CAN_arm7_reset -> gestionnaire CAN absent");
        return;
    }
    mettreEnFile(TRAME_AC_COMMANDE, encoderResetArm, message(TRAME_AC_COMMANDE));
}
