// The namespace table of the SOAP engine, defined once for the whole program.
#include "soapH.h"
#include "CentralSystemServiceSoap.nsmap"
