#pragma once
// The OCPP client's side of remote transfers: the planners that turn an UpdateFirmware or
// GetDiagnostics location (or the one-time-code picture's URL) into a transfer, the handlers
// that report each step to the central system under the identity of the charge point that
// asked, and the check of a downloaded firmware before it is handed to the updater.

#include <cstdint>
#include <string>

class FirmwareUpdator;
class GestionOCPP;
class TransfertDistant;

// Firmware and diagnostics statuses, by position in the OCPP 1.6 lists.
enum StatutFirmware : unsigned {
    FIRMWARE_DOWNLOADED = 0,
    FIRMWARE_DOWNLOAD_FAILED = 1,
    FIRMWARE_DOWNLOADING = 2,
    FIRMWARE_IDLE = 3,
    FIRMWARE_INSTALLATION_FAILED = 4,
    FIRMWARE_INSTALLED = 5,
    FIRMWARE_INSTALLING = 6,
};
enum StatutDiagnostic : unsigned {
    DIAGNOSTIC_IDLE = 0,
    DIAGNOSTIC_UPLOADED = 1,
    DIAGNOSTIC_UPLOAD_FAILED = 2,
    DIAGNOSTIC_UPLOADING = 3,
};

// The folders and files of the transfers, as station paths.
extern const char* const DOSSIER_FIRMWARE;     // "/home/root/firmware/": downloads land here
extern const char* const DOSSIER_DEPOT;        // "/tarn/update/": the installer's folder
extern const char* const ARCHIVE_DIAGNOSTIC;   // "/home/root/diagnostic/diagnostic.zip"

// A firmware archive name: letters, digits, ".", "_" and "-", not beginning with ".", then "-",
// the 32 lower-case hexadecimal digits of its MD5 and ".zip".
bool nom_firmware_valide(const std::string& nom);

// Retries within 1 to 10 and the interval within 0 to 3600 s, as the planners keep them.
uint32_t borner_tentatives(int32_t retries);
uint32_t borner_intervalle(int32_t retryInterval);

// The MD5 of a file as 32 lower-case hexadecimal digits, read in blocks; false when it cannot be
// read.
bool md5_fichier(const std::string& chemin, std::string& empreinte);

// Moves a file: rename, or across file systems a copy flushed to disk then the unlink of the
// source. False (the target removed) when it failed.
bool deplacer_fichier(const std::string& source, const std::string& cible);

// The check of a downloaded firmware (the transfer's folder and name): moved into the
// installer's folder with its digest file, its MD5 checked, handed to the updater (when given)
// for the charge point of that identity. The outcome: FIRMWARE_DOWNLOADED or FIRMWARE_DOWNLOAD_FAILED; what it put in place is removed
// on failure.
unsigned verifier_firmware(const TransfertDistant& transfert, FirmwareUpdator* updator,
                           const std::string& identite);
