// Keeps the support library a library while its pieces are header-only.
#include "MockClock.h"
#include "ScriptedPrompter.h"
