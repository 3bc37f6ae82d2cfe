#pragma once
// Marks the classes and functions that form the library's exported interface; everything else
// is built with hidden visibility and stays private to the shared object.

#define TIDEWIRE_EXPORT __attribute__((visibility("default")))
