// Host stand-in: file calls (see winstub.h). Grows with the code that needs it.
#ifndef ORVANE_HOST_WINSTUB_FILE_H
#define ORVANE_HOST_WINSTUB_FILE_H

#include "winstub_base.h"

#endif
