// Export pieces in-process: the bounded copy into the segment, the lock file's
// attempts, and the outputs left alone after a failed decoding.

#include "outils_test.h"

#include "decodeur_sms.h"
#include "shm_segment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace test_sms;

// Another process must not hold the lock here. The test opens a segment in-process and checks four
// things: its size, its mode, the console lines, and how each record is bounded and ended by its 0
// byte.
TEST(SegmentSms, CopieBorneeEtArreteeAuZero)
{
    DossierTemporaire dossier;
    NomSegment nom;
    // Capture begins before the constructor, so the lines checked below may be printed by either
    // the constructor or ouvrir(), including the lock file's open line.
    testing::internal::CaptureStdout();
    SHMSegment_SMSProcess segment(nom.nom(), dossier / "lock");
    ASSERT_TRUE(segment.ouvrir());
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(segment.utilisable());
    // 501 is 500 bytes of record plus one terminating 0 byte, as the 600-byte write below shows:
    // 500 'x' are copied, then the 0.
    EXPECT_EQ(segment.taille(), 501);
    EXPECT_TRUE(contient_ligne(sortie, "Mémoire partagée: " + nom.nom()));
    EXPECT_TRUE(contient_ligne(sortie, "Mémoire partagée: segment alloué (501 octets)"));
    EXPECT_TRUE(contient_ligne(sortie, "[LOCK] open (" + dossier / "lock" + ")"));

    mode_t mode = 0;
    // lire_segment opens the segment by its name, apart from this object, so the size and mode
    // checked are those another process would see.
    EXPECT_EQ(lire_segment(nom.nom(), &mode).size(), 501u);
    EXPECT_EQ(mode, 0600u);

    // A record longer than the segment: 500 bytes and the 0 byte, nothing past the end.
    EXPECT_EQ(segment.ecrire_enregistrement(std::string(600, 'x')), 500u);
    // The whole 501 bytes are compared, so the last byte must be the 0 and nothing lies past
    // offset 500.
    EXPECT_EQ(lire_segment(nom.nom()), std::string(500, 'x') + '\0');

    // 10 characters after 40: the new ones, a 0 byte, then the tail of the old record.
    segment.ecrire_enregistrement(std::string(40, 'a'));
    segment.ecrire_enregistrement(std::string(10, 'b'));
    std::string contenu = lire_segment(nom.nom());
    // Trace: 40 'a' leave a 0 at offset 40, then 10 'b' put a 0 at offset 10. Offsets 11 to 39
    // keep 29 'a', and offset 40 keeps the old 0. The segment is not cleared between records.
    EXPECT_EQ(contenu.substr(0, 41), std::string(10, 'b') + '\0' + std::string(29, 'a') + '\0');

    // A character of code 0 ends the copy.
    EXPECT_EQ(segment.ecrire_enregistrement(std::string("102;X\0Y", 7)), 5u);
    contenu = lire_segment(nom.nom());
    // The return value 5 counts only "102;X". The 0 at offset 5 is the terminator, so 'Y' never
    // reaches the segment.
    EXPECT_EQ(contenu.substr(0, 6), std::string("102;X\0", 6));
}

// A name with a second slash is expected to make ouvrir() fail. The failed segment must leave no
// lock object, no lock file, and a write that copies 0 bytes.
TEST(SegmentSms, NomRefuse)
{
    DossierTemporaire dossier;
    testing::internal::CaptureStdout();
    // Standard error is captured too, because the open failure is expected there rather than on
    // standard output.
    testing::internal::CaptureStderr();
    SHMSegment_SMSProcess segment("/mauvais/nom", dossier / "lock");
    EXPECT_FALSE(segment.ouvrir());
    const std::string sortie = testing::internal::GetCapturedStdout();
    const std::string erreurs = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(segment.ouvert());
    EXPECT_FALSE(segment.utilisable());
    EXPECT_EQ(segment.lock_file(), nullptr);
    EXPECT_TRUE(contient(erreurs, "Mémoire partagée: open -> échec: "));
    EXPECT_EQ(segment.ecrire_enregistrement("200;"), 0u);
    // existe() calls stat on the path, so a false result shows the lock file was never created
    // once the segment failed to open.
    EXPECT_FALSE(existe(dossier / "lock"));
}

// While a second process holds the lock, each failed attempt counts. The count stops at 30, the
// limit line is logged once, and the first success after that is logged once and resets the count.
TEST(LockFileSms, FichierCreeEtEssaisComptes)
{
    DossierTemporaire dossier;
    const std::string chemin = dossier / "lock";
    testing::internal::CaptureStdout();
    {
        LockFile lock(chemin);
        // Missing: created (mode 0600) on the first attempt, which then locks it.
        EXPECT_EQ(lock.verrouiller(), 0);
        EXPECT_TRUE(lock.verrouille());
        EXPECT_EQ(mode_fichier(chemin), 0600u);
        lock.deverrouiller();
        EXPECT_FALSE(lock.verrouille());

        // A zero duration keeps the child's lock until arreter(). The constructor returns only
        // once the lock is held, so every attempt in the loop meets a held lock.
        DetenteurVerrou detenteur(chemin, std::chrono::milliseconds(0));
        for (int i = 1; i <= 35; ++i) {
            EXPECT_NE(lock.verrouiller(), 0);
            // Trace: attempts 1 to 30 read 1 to 30, and attempts 31 to 35 still read 30. The
            // "limite atteinte" line is still expected only once in the output.
            EXPECT_EQ(lock.essais_echoues(), std::min(i, 30));
        }
        // arreter() kills the child and waits for it, so the lock is free before the next attempt.
        detenteur.arreter();
        EXPECT_EQ(lock.verrouiller(), 0);
        EXPECT_EQ(lock.essais_echoues(), 0);
        lock.liberer_avec_journal();
        lock.liberer_avec_journal();
    }
    // The output is read after the block, so the lines printed by the LockFile destructor are
    // included.
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contient_ligne(sortie, "[LOCK] open (" + chemin + ")"));
    EXPECT_EQ(compter(sortie, "[LOCK] new file: " + chemin), 1);
    EXPECT_EQ(compter(sortie, "[LOCK] [x] (" + chemin + ") essais: limite atteinte"), 1);
    EXPECT_EQ(compter(sortie, "[LOCK] [ ] (" + chemin + ") essais: reprise ok"), 1);
    // contient_ligne matches whole lines once the prefix is removed, so the trailing space of each
    // expected line is part of the match.
    EXPECT_TRUE(contient_ligne(sortie, "[ / ] Locked -> YES "));
    EXPECT_TRUE(contient_ligne(sortie, "[ / ] Unlocked "));
    EXPECT_TRUE(contient_ligne(sortie, "[ / ] Locked -> NO "));
}

// The lock path lies in a missing folder. Three failed attempts must log "création impossible"
// once and "new file" not at all; the attempt after the folder appears must create the file with
// mode 0600.
TEST(LockFileSms, CreationImpossibleSignaleeUneFoisEtNonAnnonceeCommeFaite)
{
    DossierTemporaire dossier;
    const std::string chemin = dossier / "absent/lock";
    testing::internal::CaptureStdout();
    {
        LockFile lock(chemin);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(lock.verrouiller(), 0);
        // The folder appears between attempts, so the same LockFile must try the creation again
        // rather than keep its earlier failure.
        std::filesystem::create_directory(dossier / "absent");
        EXPECT_EQ(lock.verrouiller(), 0);
    }
    const std::string sortie = testing::internal::GetCapturedStdout();
    // The captured output is printed with the failure so a wrong count can be read.
    EXPECT_EQ(compter(sortie, "[LOCK] [x] (" + chemin + ") création impossible: "), 1) << sortie;
    EXPECT_EQ(compter(sortie, "[LOCK] new file: " + chemin), 1) << sortie;
    EXPECT_EQ(mode_fichier(chemin), 0600u);
}

TEST(DecodeurSms, EchecDeDecodageNeToucheAucuneSortie)
{
    DossierTemporaire dossier;
    NomSegment nom;
    const std::string fichier = dossier / "sms.txt";
    ecrire_fichier(fichier, "102;non lu", 0600);
    // 11 bytes ("203;ancien" and its 0) go into a segment of 501 bytes, the size the segment tests
    // expect.
    remplir_segment(nom.nom(), std::string("203;ancien", 11), 501);

    testing::internal::CaptureStdout();
    {
        DecodeurSMS decodeur(fichier, nom.nom(), dossier / "lock");
        EXPECT_TRUE(decodeur.initialiser());
        // "abc" is far from the 280 hexadecimal characters of a message, so decoder() is expected
        // to fail.
        EXPECT_FALSE(decodeur.decoder("abc"));
        decodeur.exporter();
        // With nothing decoded, the export must end at once, and neither output may have been
        // written.
        EXPECT_TRUE(decodeur.fin_export());
        decodeur.attendre_thread();
        EXPECT_FALSE(decodeur.segment_ecrit());
        EXPECT_FALSE(decodeur.fichier_ecrit());
    }
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        contient_ligne(sortie, "[x] Export -> pas de message décodé: sorties laissées en l'état"));
    EXPECT_EQ(lire_fichier(fichier), "102;non lu");
    // Both outputs keep their earlier content: a failed decoding must not empty or overwrite them.
    EXPECT_EQ(lire_segment(nom.nom()).substr(0, 11), std::string("203;ancien", 11));
}

// With the lock held for good by another process, the export thread keeps waiting. Once abandoned,
// its pause must end early so that attendre_thread() returns, and the segment stays untouched.
TEST(DecodeurSms, AbandonDuThreadDExport)
{
    DossierTemporaire dossier;
    NomSegment nom;
    const std::string lock = dossier / "lock";
    // The lock is taken before the decoder exists, so the first attempt of the export already
    // meets a held lock.
    DetenteurVerrou detenteur(lock, std::chrono::milliseconds(0));
    const std::string message = encoder(R"({"type":201})").hexa;

    testing::internal::CaptureStdout();
    {
        // An empty file path leaves the segment as the only output.
        DecodeurSMS decodeur("", nom.nom(), lock);
        ASSERT_TRUE(decodeur.initialiser());
        ASSERT_TRUE(decodeur.decoder(message));
        decodeur.exporter();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // After 700 ms the export is still waiting on the lock.
        EXPECT_FALSE(decodeur.fin_export());
        EXPECT_TRUE(decodeur.abandonner_export());
        decodeur.fin_export(true);
        decodeur.attendre_thread();  // returns at once: the thread's pause is cut short
        EXPECT_FALSE(decodeur.segment_ecrit());
    }
    testing::internal::GetCapturedStdout();
    // The segment is read after the decoder is gone. 501 zero bytes show it exists but never
    // received a record.
    EXPECT_EQ(lire_segment(nom.nom()), std::string(501, '\0'));
}

// The test runs twice, with and without a target. A link put at the lock path after initialiser()
// must be refused at the first attempt; the export must end, nothing must be written, and the
// target must not be created or changed.
TEST(DecodeurSms, LienPoseApresLOuvertureArreteLExport)
{
    DossierTemporaire dossier;
    const std::string lock = dossier / "lock";
    const std::string cible = dossier / "cible";
    const std::string message = encoder(R"({"type":201})").hexa;
    for (const bool cible_existe : {true, false}) {
        NomSegment nom;
        // Each pass starts without the lock path and the target, so create_symlink can succeed and
        // the second pass's target really is missing.
        std::filesystem::remove(lock);
        std::filesystem::remove(cible);
        testing::internal::CaptureStdout();
        {
            DecodeurSMS decodeur("", nom.nom(), lock);  // the lock file is missing: nothing opened
            ASSERT_TRUE(decodeur.initialiser());
            if (cible_existe)
                ecrire_fichier(cible, "contenu", 0644);
            // The link appears after initialiser(), so the refusal has to happen when the lock is
            // taken, not only when the outputs are opened.
            std::filesystem::create_symlink(cible, lock);
            ASSERT_TRUE(decodeur.decoder(message));
            decodeur.exporter();
            // The first attempt meets the link and ends the export (a guard, not a timing rule).
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The loop polls every 10 ms until a 5 s deadline, so a stuck export fails the test
            // instead of hanging it.
            while (!decodeur.fin_export() && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(decodeur.fin_export());
            EXPECT_FALSE(decodeur.segment_ecrit());
        }
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_EQ(compter(sortie, "[LOCK] [x] (" + lock + ") lien symbolique refusé"), 1) << sortie;
        EXPECT_TRUE(contient_ligne(sortie, "[x] Report en mémoire partagée - lock refusé"));
        // No "new file" line: nothing was created through the link.
        EXPECT_FALSE(contient(sortie, "[LOCK] new file"));
        EXPECT_EQ(lire_segment(nom.nom()), std::string(501, '\0'));
        // With a missing target, a false existe() shows the link was not followed to create a
        // file.
        EXPECT_EQ(existe(cible), cible_existe);
        if (cible_existe) {
            EXPECT_EQ(lire_fichier(cible), "contenu");
        }
    }
}
