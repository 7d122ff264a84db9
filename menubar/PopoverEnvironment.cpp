/*
 * Fills the environment with live readers, in the struct's field order.
 */
#include "menubar/PopoverEnvironment.h"

PopoverEnvironment PopoverEnvironment::live(AppState &state)
{
    return {[] { return QDateTime::currentDateTime(); }, RecordingSources::probe(state), &ProcessingSummary::fileSystemSize};
}
