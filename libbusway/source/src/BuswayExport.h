#pragma once
// Marks the classes and functions that form the library's exported interface; everything else
// is built with hidden visibility and stays private to the shared object.

#define BUSWAY_EXPORT __attribute__((visibility("default")))
// Members of exported classes that are not part of the interface.
#define BUSWAY_LOCAL __attribute__((visibility("hidden")))
