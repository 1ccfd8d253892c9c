// Host stand-in: gui calls (see winstub.h). Grows with the code that needs it.
#ifndef ORVANE_HOST_WINSTUB_GUI_H
#define ORVANE_HOST_WINSTUB_GUI_H

#include "winstub_base.h"

#endif
