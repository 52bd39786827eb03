// Keeps the support library a library while its pieces are header-only.
#include "ScriptedPrompter.h"
#include "MockClock.h"
