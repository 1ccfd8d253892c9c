// Host stand-in: gdi calls (see winstub.h). Grows with the code that needs it.
#ifndef ORVANE_HOST_WINSTUB_GDI_H
#define ORVANE_HOST_WINSTUB_GDI_H

#include "winstub_base.h"

#endif
