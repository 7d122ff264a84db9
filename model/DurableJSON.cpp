#include "model/DurableJSON.h"

#include "platform/Log.h"

// Every part of the library files logs under the one name people filter on.
BREVICANTO_LOG_CATEGORY(lcDurableJSON, "DurableJSON")
