#pragma once
// The content pages of this unit set in the page switcher's registry: the
// strategy page (id 0), the seven news pages (1, 2, 4 .. 8) and the club
// page (3). Their part in a skin change is the switcher's page step (the
// main window gives every page id one). Main thread only.

#include "pages/PageServices.h"
#include "pages/PageSwitcher.h"

// The forms made ask services, which must outlive them.
void RegisterContentPages(CPageSwitcher& switcher, IPageServices& services);
// Takes them out of the registry again; forms made stay until released.
void UnregisterContentPages(CPageSwitcher& switcher);
