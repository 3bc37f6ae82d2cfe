#pragma once
// One mutex per file path for the whole process, so that two threads that rewrite the same
// configuration file (two exports, two writes of a power file) never interleave their
// read-edit-write cycles.

#include <mutex>
#include <string>

std::mutex& verrouPourFichier(const std::string& chemin);
