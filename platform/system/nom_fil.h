#pragma once
// A thread's name, as `top -H` and `ps -L` show it: the kernel keeps 15 characters. A Qt thread
// is named by its objectName instead, which Qt gives the thread when it starts.

#include <pthread.h>

#include <string>

namespace plateforme {

inline void nommerFil(pthread_t fil, const std::string& nom)
{
    ::pthread_setname_np(fil, nom.substr(0, 15).c_str());
}

}  // namespace plateforme
